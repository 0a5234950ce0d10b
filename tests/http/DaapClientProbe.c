/* A DAAP client on the desktop's own DAAP library: connects to a share by
 * host and port, lets the library log in, step the revision and read the
 * songs and the playlists into records of its own, and prints what it
 * received for the test to judge:
 *
 *   songs <count>
 *   song <id>\t<title>\t<artist>\t<album>\t<genre>\t<format>\t<track>\t<year>\t<duration>\t<size>\t<location>
 *   playlist <id>\t<name>\t<song ids, comma separated>
 *   fetch <id> <HTTP status> <bytes>
 *
 *   daap_client_probe <host> <port> [<song id> <file>]
 *
 * With a song id it also fetches that song the way a player does (its
 * location, with the library's request headers) into the file. Exit code 0
 * when the library reported a complete connection; every step is bounded
 * by one time limit. */
#include <libdmapsharing/dmap.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define PROBE_TIME_LIMIT_SECONDS 200

/* ---- A record: keeps whatever the library sets on it. ---- */

typedef struct {
    GObject parent;
    GValue *values; /* by property id - 1 */
} ProbeRecord;

typedef struct {
    GObjectClass parent;
} ProbeRecordClass;

static const char *const probe_record_properties[] = {
    "location", "title", "songalbum", "songartist", "songgenre", "format", "mediakind", "track",
    "duration", "filesize", "year", "firstseen", "mtime", "disc", "bitrate", "rating",
    "has-video", "sort-artist", "sort-album", "songalbumid", "hash",
};
#define PROBE_RECORD_PROPERTY_COUNT (sizeof(probe_record_properties) / sizeof(probe_record_properties[0]))

static void probe_record_dmap_init(DMAPRecordIface *iface);
static void probe_record_daap_init(DAAPRecordIface *iface);

G_DEFINE_TYPE_WITH_CODE(ProbeRecord, probe_record, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(DMAP_TYPE_RECORD, probe_record_dmap_init)
                            G_IMPLEMENT_INTERFACE(DAAP_TYPE_RECORD, probe_record_daap_init))

static void probe_record_set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec)
{
    ProbeRecord *record = (ProbeRecord *)object;
    (void)pspec;
    g_value_copy(value, &record->values[id - 1]);
}

static void probe_record_get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec)
{
    ProbeRecord *record = (ProbeRecord *)object;
    (void)pspec;
    g_value_copy(&record->values[id - 1], value);
}

static void probe_record_finalize(GObject *object)
{
    ProbeRecord *record = (ProbeRecord *)object;
    for (guint i = 0; i < PROBE_RECORD_PROPERTY_COUNT; ++i)
        g_value_unset(&record->values[i]);
    g_free(record->values);
    G_OBJECT_CLASS(probe_record_parent_class)->finalize(object);
}

static void probe_record_init(ProbeRecord *record)
{
    GObjectClass *klass = G_OBJECT_GET_CLASS(record);
    record->values = g_new0(GValue, PROBE_RECORD_PROPERTY_COUNT);
    for (guint i = 0; i < PROBE_RECORD_PROPERTY_COUNT; ++i) {
        GParamSpec *pspec = g_object_class_find_property(klass, probe_record_properties[i]);
        g_value_init(&record->values[i], pspec->value_type);
        g_param_value_set_default(pspec, &record->values[i]);
    }
}

static void probe_record_class_init(ProbeRecordClass *klass)
{
    GObjectClass *object_class = G_OBJECT_CLASS(klass);
    object_class->set_property = probe_record_set_property;
    object_class->get_property = probe_record_get_property;
    object_class->finalize = probe_record_finalize;
    for (guint i = 0; i < PROBE_RECORD_PROPERTY_COUNT; ++i)
        g_object_class_override_property(object_class, i + 1, probe_record_properties[i]);
}

static GByteArray *probe_record_to_blob(DMAPRecord *record)
{
    (void)record;
    return NULL;
}

static gboolean probe_record_set_from_blob(DMAPRecord *record, GByteArray *blob)
{
    (void)record;
    (void)blob;
    return FALSE;
}

static void probe_record_dmap_init(DMAPRecordIface *iface)
{
    iface->to_blob = probe_record_to_blob;
    iface->set_from_blob = probe_record_set_from_blob;
}

static gboolean probe_record_itunes_compat(DAAPRecord *record)
{
    (void)record;
    return TRUE;
}

static GInputStream *probe_record_read(DAAPRecord *record, GError **error)
{
    (void)record;
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "a client record has no file");
    return NULL;
}

static void probe_record_daap_init(DAAPRecordIface *iface)
{
    iface->itunes_compat = probe_record_itunes_compat;
    iface->read = probe_record_read;
}

/* ---- The factory the library makes records with. ---- */

typedef struct {
    GObject parent;
} ProbeFactory;

typedef struct {
    GObjectClass parent;
} ProbeFactoryClass;

static void probe_factory_iface_init(DMAPRecordFactoryIface *iface);

G_DEFINE_TYPE_WITH_CODE(ProbeFactory, probe_factory, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(DMAP_TYPE_RECORD_FACTORY, probe_factory_iface_init))

static void probe_factory_init(ProbeFactory *factory)
{
    (void)factory;
}

static void probe_factory_class_init(ProbeFactoryClass *klass)
{
    (void)klass;
}

static DMAPRecord *probe_factory_create(DMAPRecordFactory *factory, gpointer user_data)
{
    (void)factory;
    (void)user_data;
    return DMAP_RECORD(g_object_new(probe_record_get_type(), NULL));
}

static void probe_factory_iface_init(DMAPRecordFactoryIface *iface)
{
    iface->create = probe_factory_create;
}

/* ---- The database the library fills: records by the share's item id. ---- */

/* The item id a location names: ".../items/<id>.<format>?...". */
static guint item_id_of(const char *location)
{
    const char *items = location != NULL ? strstr(location, "/items/") : NULL;
    return items != NULL ? (guint)strtoul(items + 7, NULL, 10) : 0;
}

typedef struct {
    GObject parent;
    GHashTable *records;
    guint next_id;
} ProbeDb;

typedef struct {
    GObjectClass parent;
} ProbeDbClass;

static void probe_db_iface_init(DMAPDbIface *iface);

G_DEFINE_TYPE_WITH_CODE(ProbeDb, probe_db, G_TYPE_OBJECT, G_IMPLEMENT_INTERFACE(DMAP_TYPE_DB, probe_db_iface_init))

static void probe_db_init(ProbeDb *db)
{
    db->records = g_hash_table_new_full(g_direct_hash, g_direct_equal, NULL, g_object_unref);
    db->next_id = 1u << 30;
}

static void probe_db_finalize(GObject *object)
{
    g_hash_table_destroy(((ProbeDb *)object)->records);
    G_OBJECT_CLASS(probe_db_parent_class)->finalize(object);
}

static void probe_db_class_init(ProbeDbClass *klass)
{
    G_OBJECT_CLASS(klass)->finalize = probe_db_finalize;
}

static guint probe_db_add_with_id(DMAPDb *dmap_db, DMAPRecord *record, guint id)
{
    ProbeDb *db = (ProbeDb *)dmap_db;
    g_hash_table_replace(db->records, GUINT_TO_POINTER(id), g_object_ref(record));
    return id;
}

/* The library adds songs without their ids: their locations name them. */
static guint probe_db_add(DMAPDb *dmap_db, DMAPRecord *record)
{
    gchar *location = NULL;
    g_object_get(record, "location", &location, NULL);
    guint id = item_id_of(location);
    g_free(location);
    return probe_db_add_with_id(dmap_db, record, id != 0 ? id : ((ProbeDb *)dmap_db)->next_id++);
}

static guint probe_db_add_path(DMAPDb *db, const gchar *path)
{
    (void)db;
    (void)path;
    return 0;
}

static DMAPRecord *probe_db_lookup_by_id(const DMAPDb *dmap_db, guint id)
{
    DMAPRecord *record = g_hash_table_lookup(((const ProbeDb *)dmap_db)->records, GUINT_TO_POINTER(id));
    return record != NULL ? g_object_ref(record) : NULL;
}

static guint probe_db_lookup_id_by_location(const DMAPDb *db, const gchar *location)
{
    (void)db;
    (void)location;
    return 0;
}

static void probe_db_foreach(const DMAPDb *dmap_db, GHFunc func, gpointer data)
{
    g_hash_table_foreach(((const ProbeDb *)dmap_db)->records, func, data);
}

static gint64 probe_db_count(const DMAPDb *dmap_db)
{
    return g_hash_table_size(((const ProbeDb *)dmap_db)->records);
}

static void probe_db_iface_init(DMAPDbIface *iface)
{
    iface->add = probe_db_add;
    iface->add_with_id = probe_db_add_with_id;
    iface->add_path = probe_db_add_path;
    iface->lookup_by_id = probe_db_lookup_by_id;
    iface->lookup_id_by_location = probe_db_lookup_id_by_location;
    iface->foreach = probe_db_foreach;
    iface->count = probe_db_count;
}

/* ---- The run. ---- */

typedef struct {
    GMainLoop *loop;
    gboolean connected;
    gboolean timed_out;
} ProbeRun;

static gboolean probe_connected(DMAPConnection *connection, gboolean result, const char *reason, gpointer data)
{
    ProbeRun *run = data;
    (void)connection;
    if (!result)
        fprintf(stderr, "connection failed: %s\n", reason != NULL ? reason : "(no reason)");
    run->connected = result;
    g_main_loop_quit(run->loop);
    return FALSE;
}

/* Progress on stderr, for a run that fails. */
static void probe_connecting(DMAPConnection *connection, DMAPConnectionState state, float progress, gpointer data)
{
    (void)connection;
    (void)data;
    fprintf(stderr, "%.3f s: state %d, progress %.2f\n", g_get_monotonic_time() / 1e6, (int)state, progress);
}

static gboolean probe_time_limit(gpointer data)
{
    ProbeRun *run = data;
    fprintf(stderr, "no complete connection within %d s\n", PROBE_TIME_LIMIT_SECONDS);
    run->timed_out = TRUE;
    g_main_loop_quit(run->loop);
    return G_SOURCE_REMOVE;
}

static gint compare_ids(gconstpointer a, gconstpointer b)
{
    guint left = GPOINTER_TO_UINT(a), right = GPOINTER_TO_UINT(b);
    return left < right ? -1 : left > right;
}

static void print_song(guint id, DMAPRecord *record)
{
    gchar *location = NULL, *title = NULL, *artist = NULL, *album = NULL, *genre = NULL, *format = NULL;
    gint track = 0, year = 0, duration = 0;
    guint64 size = 0;
    g_object_get(record, "location", &location, "title", &title, "songartist", &artist, "songalbum", &album,
                 "songgenre", &genre, "format", &format, "track", &track, "year", &year, "duration", &duration, "filesize", &size,
                 NULL);
    printf("song %u\t%s\t%s\t%s\t%s\t%s\t%d\t%d\t%d\t%" G_GUINT64_FORMAT "\t%s\n", id, title ? title : "",
           artist ? artist : "", album ? album : "", genre ? genre : "", format ? format : "", track, year, duration,
           size,
           location ? location : "");
    g_free(location);
    g_free(title);
    g_free(artist);
    g_free(album);
    g_free(genre);
    g_free(format);
}

static void copy_header(const char *name, const char *value, gpointer headers)
{
    soup_message_headers_append(headers, name, value);
}

/* Fetches a song as a player does; false when the song was not listed. */
static gboolean fetch_song(DMAPConnection *connection, ProbeDb *db, guint id, const char *path)
{
    DMAPRecord *record = g_hash_table_lookup(db->records, GUINT_TO_POINTER(id));
    if (record == NULL) {
        fprintf(stderr, "song %u was not listed\n", id);
        return FALSE;
    }
    gchar *location = NULL;
    g_object_get(record, "location", &location, NULL);
    /* The library names songs daap://...; they are fetched over HTTP. */
    gchar *url = g_strconcat("http", location + strlen("daap"), NULL);
    SoupSession *session = soup_session_new_with_options(SOUP_SESSION_TIMEOUT, PROBE_TIME_LIMIT_SECONDS, NULL);
    SoupMessage *message = soup_message_new("GET", url);
    gboolean fetched = FALSE;
    if (message != NULL) {
        SoupMessageHeaders *headers = dmap_connection_get_headers(connection, location);
        soup_message_headers_foreach(headers, copy_header, message->request_headers);
        soup_message_headers_free(headers);
        guint status = soup_session_send_message(session, message);
        printf("fetch %u %u %" G_GOFFSET_FORMAT "\n", id, status, message->response_body->length);
        fetched = g_file_set_contents(path, message->response_body->data, message->response_body->length, NULL);
        g_object_unref(message);
    }
    g_object_unref(session);
    g_free(url);
    g_free(location);
    return fetched;
}

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 5) {
        fprintf(stderr, "usage: daap_client_probe <host> <port> [<song id> <file>]\n");
        return 2;
    }
    ProbeDb *db = g_object_new(probe_db_get_type(), NULL);
    ProbeFactory *factory = g_object_new(probe_factory_get_type(), NULL);
    DAAPConnection *connection = daap_connection_new("probe", argv[1], (guint)atoi(argv[2]), DMAP_DB(db),
                                                     DMAP_RECORD_FACTORY(factory));
    ProbeRun run = {g_main_loop_new(NULL, FALSE), FALSE, FALSE};
    guint limit = g_timeout_add_seconds(PROBE_TIME_LIMIT_SECONDS, probe_time_limit, &run);
    g_signal_connect(connection, "connecting", G_CALLBACK(probe_connecting), NULL);
    dmap_connection_connect(DMAP_CONNECTION(connection), probe_connected, &run);
    g_main_loop_run(run.loop);
    if (!run.timed_out)
        g_source_remove(limit);

    GList *ids = g_list_sort(g_hash_table_get_keys(db->records), compare_ids);
    printf("songs %u\n", g_hash_table_size(db->records));
    for (GList *id = ids; id != NULL; id = id->next)
        print_song(GPOINTER_TO_UINT(id->data), g_hash_table_lookup(db->records, id->data));
    g_list_free(ids);
    for (GSList *entry = dmap_connection_get_playlists(DMAP_CONNECTION(connection)); entry != NULL;
         entry = entry->next) {
        const DMAPPlaylist *playlist = entry->data;
        printf("playlist %d\t%s\t", playlist->id, playlist->name);
        for (GList *uri = playlist->uris; uri != NULL; uri = uri->next)
            printf("%s%u", uri == playlist->uris ? "" : ",", item_id_of(uri->data));
        printf("\n");
    }
    gboolean fetched = TRUE;
    if (argc == 5 && run.connected)
        fetched = fetch_song(DMAP_CONNECTION(connection), db, (guint)strtoul(argv[3], NULL, 10), argv[4]);
    fflush(stdout);

    g_main_loop_unref(run.loop);
    /* The connection holds the last references to the database and the factory. */
    g_object_unref(connection);
    return run.connected && fetched ? 0 : 1;
}
