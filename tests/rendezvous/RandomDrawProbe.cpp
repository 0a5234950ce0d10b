// Prints what a fresh process draws at random: the signatures of two new
// databases in the folder it is given, then a processor's connection id, on
// one line. Run several at once to see that processes draw apart.
#include "DemoPeerProcessor.h"
#include "persistence/SqliteDatabase.h"

#include <cstdio>
#include <string>

namespace {

class EmptyStore : public SqliteDatabase {
public:
    bool InitializeTables(DatabaseHandle&) override { return true; }
};

int newSignature(const std::string& file)
{
    EmptyStore store;
    return store.InitializeDatabase(TpnFilePath::FromNative(file), 1) ? store.GetDatabaseSignature() : 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: random_draw_probe FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const int first = newSignature(folder + "/first.db");
    const int second = newSignature(folder + "/second.db");
    DemoPeerProcessor processor(false, Peer("Bob", "Laptop"), Peer("Anna", "Home"), "02:00:00:00:00:0B", 0x1011, 1, 2);
    std::printf("%d %d %d\n", first, second, processor.GetConnectionId());
    return first != 0 && second != 0 ? 0 : 1;
}
