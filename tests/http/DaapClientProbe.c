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
 *   daap_client_probe <host> <port> <time limit in seconds> [<song id> <file>]
 *
 * With a song id it also fetches that song the way a player does (its
 * location, with the library's request headers) into the file. Exit code 0
 * when the library reported a complete connection within the time limit
 * (which also bounds the fetch); its progress goes to stderr. */
#include "DmapRecordStore.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>


/* ---- The run. ---- */

typedef struct {
    guint limit_seconds;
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
    fprintf(stderr, "no complete connection within %u s\n", run->limit_seconds);
    run->timed_out = TRUE;
    g_main_loop_quit(run->loop);
    return G_SOURCE_REMOVE;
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
static gboolean fetch_song(DMAPConnection *connection, DMAPDb *db, guint id, const char *path, guint limit_seconds)
{
    DMAPRecord *record = dmap_db_lookup_by_id(db, id);
    if (record == NULL) {
        fprintf(stderr, "song %u was not listed\n", id);
        return FALSE;
    }
    gchar *location = NULL;
    g_object_get(record, "location", &location, NULL);
    g_object_unref(record);
    /* The library names songs daap://...; they are fetched over HTTP. */
    gchar *url = g_strconcat("http", location + strlen("daap"), NULL);
    SoupSession *session = soup_session_new_with_options(SOUP_SESSION_TIMEOUT, limit_seconds, NULL);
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
    if (argc != 4 && argc != 6) {
        fprintf(stderr, "usage: daap_client_probe <host> <port> <time limit in seconds> [<song id> <file>]\n");
        return 2;
    }
    DMAPDb *db = dmap_store_db_new();
    DAAPConnection *connection =
        daap_connection_new("probe", argv[1], (guint)atoi(argv[2]), db, dmap_store_factory_new());
    ProbeRun run = {(guint)strtoul(argv[3], NULL, 10), g_main_loop_new(NULL, FALSE), FALSE, FALSE};
    guint limit = g_timeout_add_seconds(run.limit_seconds, probe_time_limit, &run);
    g_signal_connect(connection, "connecting", G_CALLBACK(probe_connecting), NULL);
    dmap_connection_connect(DMAP_CONNECTION(connection), probe_connected, &run);
    g_main_loop_run(run.loop);
    if (!run.timed_out)
        g_source_remove(limit);

    GList *ids = dmap_store_db_sorted_ids(db);
    printf("songs %lu\n", dmap_db_count(db));
    for (GList *id = ids; id != NULL; id = id->next) {
        DMAPRecord *record = dmap_db_lookup_by_id(db, GPOINTER_TO_UINT(id->data));
        print_song(GPOINTER_TO_UINT(id->data), record);
        g_object_unref(record);
    }
    g_list_free(ids);
    for (GSList *entry = dmap_connection_get_playlists(DMAP_CONNECTION(connection)); entry != NULL;
         entry = entry->next) {
        const DMAPPlaylist *playlist = entry->data;
        printf("playlist %d\t%s\t", playlist->id, playlist->name);
        for (GList *uri = playlist->uris; uri != NULL; uri = uri->next)
            printf("%s%u", uri == playlist->uris ? "" : ",", dmap_store_item_id_of(uri->data));
        printf("\n");
    }
    gboolean fetched = TRUE;
    if (argc == 6 && run.connected)
        fetched = fetch_song(DMAP_CONNECTION(connection), db, (guint)strtoul(argv[4], NULL, 10), argv[5],
                             run.limit_seconds);
    fflush(stdout);

    g_main_loop_unref(run.loop);
    /* The connection holds the last references to the database and the factory. */
    g_object_unref(connection);
    return run.connected && fetched ? 0 : 1;
}
