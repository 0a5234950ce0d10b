/*
 * Runs a support request from the dialog to the sent mail. Initialize gathers the technical
 * information once and fills in the dialog fields. OnSend checks the user's address, hides the
 * dialog and hands a copy of the fields to a new thread. That thread connects to the mail server,
 * builds the message with optional gzip attachments from the data folder and sends it, reporting
 * any failure through the UI. Each thread is kept with a done flag; finished threads are joined at
 * the next send, and the destructor joins all of them.
 */
#include "ui/mail/SupportRequest.h"

#include <algorithm>
#include <system_error>

#include "foundation/TpnLog.h"
#include "persistence/UserPreferences.h"
#include "ui/core/DesktopText.h"
#include "ui/core/InputValidation.h"
#include "ui/mail/MailText.h"
#include "ui/mail/SupportAttachments.h"
#include "ui/mail/SupportInformation.h"
#include "ui/core/PreferenceReads.h"

namespace {

constexpr const char* kLogPatterns[] = {"ZezuzodaRoro*.log", "VizirivoZivav*.log", "DevezuzaUpdater*.log"};
constexpr const char* kDatabasePatterns[] = {"ClientDatabase.db", "ServerDatabase.db"};

std::u16string Trimmed(std::u16string text)
{
    TrimText(text);
    return text;
}

std::string FileName(const std::string& path)
{
    // Without a '/', rfind gives npos and npos + 1 wraps to 0, so the whole path is kept.
    // "/data/a.log" gives "a.log".
    return path.substr(path.rfind('/') + 1);
}

// The subject the user typed, or the standard one, naming the user's address.
std::u16string MailSubject(const StringSource& strings, const SupportRequestSnapshot& snapshot)
{
    const std::u16string address = Trimmed(snapshot.userAddress);
    const std::u16string subject = Trimmed(snapshot.subject);
    if (subject.empty())
        return FormatText(LoadResourceString(strings, text_ids::kSupportDefaultSubject), {address});
    return subject + u" (" + address + u")";
}

// Compresses each file into folder and attaches it as "<name>.gz"; files
// that cannot be read whole are left out. A database is first copied with
// the online backup; one that is no database goes as it is.
void AttachFiles(CVrkSMTPMessage& message, const std::vector<std::string>& paths, const std::string& folder)
{
    for (const std::string& path : paths) {
        const std::string name = FileName(path);
        const std::string target = folder + "/" + name + ".gz";
        std::string source = path;
        // The copy takes the database's own name inside the folder. When the backup fails, the
        // original file is compressed instead.
        if (name.ends_with(".db")) {
            const std::string copy = folder + "/" + name;
            if (CopyDatabase(path, copy))
                source = copy;
        }
        if (!GzipFile(source, target))
            continue;
        CVrkSMTPBodyPart part;
        if (!part.SetFilename(Utf8ToUtf16(target)))
            continue;
        // MIME is switched on only once a part is ready, so a message without attachments stays
        // plain text.
        message.SetMime(true);
        message.AddBodyPart(part);
    }
}

std::vector<std::string> FilesToAttach(const SupportRequestSnapshot& snapshot, const std::string& dataFolder)
{
    std::vector<std::string> paths;
    // Each pattern's matches arrive in name order, and logs come before databases.
    auto expand = [&](const auto& patterns) {
        for (const char* pattern : patterns)
            for (std::string& path : ExpandPattern(dataFolder, pattern))
                paths.push_back(std::move(path));
    };
    if (snapshot.attachLogs)
        expand(kLogPatterns);
    if (snapshot.attachDatabases)
        expand(kDatabasePatterns);
    return paths;
}

void ReportFailure(const StringSource& strings, SupportRequestUi& ui, const std::u16string& failure,
                   const std::u16string& text)
{
    // The failure heading and the detail are joined into one text, which is logged and then shown.
    const std::u16string message = failure + text;
    TPN_LOG(TPN_ERROR, "%s", Utf16ToUtf8(message).c_str());
    ui.ShowError(message, LoadResourceString(strings, text_ids::kSupportFailureCaption));
}

} // namespace

std::u16string InitialSupportSubject(UserPreferences& preferences)
{
    const std::string account = desktop::ReadUtf8Preference(preferences, u"Account Name");
    if (account.empty())
        return {};
    // The account Ann with the location Office gives "Support Request from Ann's Office computer".
    std::u16string subject = u"Support Request from " + Utf8ToUtf16(account);
    const std::string location = desktop::ReadUtf8Preference(preferences, u"Peer Location");
    if (!location.empty())
        subject += u"'s " + Utf8ToUtf16(location) + u" computer";
    return subject;
}

SupportRequest::SupportRequest(const StringSource& strings, SupportRequestUi& ui, SupportMailSettings settings,
                               std::string dataFolder)
    : _strings(strings), _ui(ui), _settings(std::move(settings)), _dataFolder(std::move(dataFolder))
{
}

SupportRequest::~SupportRequest()
{
    // Destruction blocks until every send thread has ended. The threads hold the strings and the
    // UI by reference, so both must outlive this object.
    WaitForSends();
}

SupportRequestSnapshot SupportRequest::Initialize(SupportEnvironment& environment)
{
    // The information is built only once per request object, and later calls reuse it, so
    // reopening the dialog does not run the network programs again.
    if (!_initialized) {
        BuildSupportInformation(environment, _information);
        _initialized = true;
    }
    SupportRequestSnapshot fields;
    fields.recipient = _settings.supportAddress;
    fields.subject = InitialSupportSubject(environment.preferences);
    ResetFields(fields);
    return fields;
}

void SupportRequest::ResetFields(SupportRequestSnapshot& fields) const
{
    fields.attachLogs = true;
    fields.attachDatabases = false;
    // Each reset restores the full information text, dropping any edits the user made to it.
    fields.text = _information;
}

bool SupportRequest::OnSend(const SupportRequestSnapshot& fields)
{
    std::u16string message;
    // An invalid address keeps the dialog open, which the false return signals.
    if (!ValidateEmailAddress(_strings, Trimmed(fields.userAddress), message)) {
        _ui.ShowError(message, LoadResourceString(_strings, text_ids::kSupportAddressCaption));
        return false;
    }
    _ui.HideDialog();
    // Finished threads are joined first, so the list does not grow with every send.
    JoinFinishedSends();
    SupportSendJob job{fields, _settings, _dataFolder, timeoutMs};
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        // The job is moved into the thread, so the thread has its own copy of the fields; the
        // strings and the UI are captured by reference.
        std::thread thread([&strings = _strings, &ui = _ui, job = std::move(job), done] {
            SendThread(strings, ui, job);
            // The flag is set only after SendThread returns, so Sending and JoinFinishedSends
            // treat the thread as ended from then on.
            done->store(true);
        });
        _senders.push_back({std::move(thread), std::move(done)});
    } catch (const std::system_error&) {
        // No thread to send with: said like any failure before sending.
        ReportFailure(_strings, _ui, LoadResourceString(_strings, text_ids::kSupportFailure),
                      LoadResourceString(_strings, text_ids::kSupportNotPrepared));
    }
    // Returns true even when no thread could start, because the dialog is already hidden and the
    // failure has been reported.
    return true;
}

void SupportRequest::WaitForSends()
{
    for (Sender& sender : _senders)
        sender.thread.join();
    _senders.clear();
}

bool SupportRequest::Sending() const
{
    // True while any thread has not yet set its done flag.
    return std::any_of(_senders.begin(), _senders.end(), [](const Sender& sender) { return !sender.done->load(); });
}

void SupportRequest::JoinFinishedSends()
{
    std::erase_if(_senders, [](Sender& sender) {
        if (!sender.done->load())
            return false;
        // A thread whose flag is set has at most its last return steps left, so this join barely
        // waits.
        sender.thread.join();
        return true;
    });
}

void SupportRequest::SendThread(const StringSource& strings, SupportRequestUi& ui, const SupportSendJob& job)
{
    const std::u16string failure = LoadResourceString(strings, text_ids::kSupportFailure);
    CVrkSMTPConnection connection(job.settings);
    connection.m_dwTimeout = job.timeoutMs;
    try {
        // Connection errors are reported separately from later ones, with the SMTP error text
        // appended.
        connection.Connect();
    } catch (const CVrkSMTPException& error) {
        ReportFailure(strings, ui, failure,
                      LoadResourceString(strings, text_ids::kSupportNoConnection) + error.GetErrorText());
        return;
    } catch (const std::exception&) {
        ReportFailure(strings, ui, failure, LoadResourceString(strings, text_ids::kSupportNotPrepared));
        return;
    }
    try {
        const SupportRequestSnapshot& snapshot = job.snapshot;
        CVrkSMTPMessage message;
        // Other scripts than Latin-1's would become '?' in the default charset.
        message.m_RootPart.m_sCharset = u"UTF-8";
        // The recipient and the user's address are trimmed and parsed, so "Name <address>",
        // "address (Name)" and bare addresses all work. Replies go to the user's address.
        message.AddRecipient(CVrkSMTPAddress::Parse(Trimmed(snapshot.recipient)));
        // The sender is the configured sender address with no friendly name.
        message.m_From = CVrkSMTPAddress(u"", job.settings.senderAddress);
        message.m_ReplyTo = CVrkSMTPAddress::Parse(Trimmed(snapshot.userAddress));
        message.m_sSubject = MailSubject(strings, snapshot);
        // A request whose text the user deleted is not sent; the
        // connection's end says QUIT.
        if (snapshot.text.empty())
            return;
        message.AddTextBody(snapshot.text);
        const std::vector<std::string> paths = FilesToAttach(snapshot, job.dataFolder);
        // Declared before the message is sent and deleted after it: the
        // parts read their files while the message goes out.
        PrivateFolder folder;
        // With no files, or no folder to put them in, the text is sent on its own.
        if (!paths.empty() && !folder.Path().empty())
            AttachFiles(message, paths, folder.Path());
        connection.SendMessage(message);
    } catch (const CVrkSMTPException& error) {
        // SMTP errors are caught before other exceptions so their text reaches the report; any
        // other exception gets the general not-sent text.
        ReportFailure(strings, ui, failure, LoadResourceString(strings, text_ids::kSupportRefused) + error.GetErrorText());
    } catch (const std::exception&) {
        ReportFailure(strings, ui, failure, LoadResourceString(strings, text_ids::kSupportNotSent));
    }
}
