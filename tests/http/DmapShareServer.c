/*
 * Runs a libdmapsharing DAAPShare over an in-memory song database on a thread with its own main
 * context and loop. Start fills the database with one record per song, launches serve and blocks
 * on the condition until that thread has published the share's port. Stop quits the loop, joins
 * the thread and frees everything. Before the loop runs, the two threads share only the
 * mutex-guarded ready flag and port.
 */
#include "DmapShareServer.h"

#include "DmapRecordStore.h"

struct DmapShareServer {
    GMainContext *context;
    GMainLoop *loop;
    GThread *thread;
    DMAPDb *db;
    char *name;
    /* Set by the thread before it runs the loop. */
    GMutex mutex;
    GCond started;
    gboolean ready;
    int port;
};

static gpointer serve(gpointer data)
{
    DmapShareServer *server = data;
    /* Pushed before the share is made, so sources attached to the thread-default context land in
       the context this loop runs. */
    g_main_context_push_thread_default(server->context);
    DMAPContainerDb *containers = dmap_store_container_db_new();
    DAAPShare *share = daap_share_new(server->name, NULL, server->db, containers, NULL);
    SoupServer *soup = NULL;
    g_object_get(share, "server", &soup, NULL);
    GSList *uris = soup != NULL ? soup_server_get_uris(soup) : NULL;
    g_mutex_lock(&server->mutex);
    /* The port comes from the first URI the server reports, -1 when there is none; ready is set
       under the mutex before the signal so the waiting start cannot miss it. */
    server->port = uris != NULL ? (int)soup_uri_get_port(uris->data) : -1;
    server->ready = TRUE;
    g_cond_signal(&server->started);
    g_mutex_unlock(&server->mutex);
    g_slist_free_full(uris, (GDestroyNotify)soup_uri_free);
    /* Without a soup server the loop never runs: the thread cleans up and returns, and start,
       seeing port -1, stops the server. */
    if (soup != NULL) {
        g_object_unref(soup);
        g_main_loop_run(server->loop);
    }
    g_object_unref(share);
    g_object_unref(containers);
    g_main_context_pop_thread_default(server->context);
    return NULL;
}

DmapShareServer *dmap_share_server_start(const char *name, const DmapShareSong *songs, size_t count)
{
    DmapShareServer *server = g_new0(DmapShareServer, 1);
    server->context = g_main_context_new();
    server->loop = g_main_loop_new(server->context, FALSE);
    server->name = g_strdup(name);
    server->db = dmap_store_db_new();
    for (size_t i = 0; i < count; ++i) {
        const DmapShareSong *song = &songs[i];
        DMAPRecord *record = dmap_store_record_new();
        /* filesize is cast to guint64 because varargs g_object_set reads each value as the
           property's exact type. */
        g_object_set(record, "location", song->location, "title", song->title, "songartist", song->artist,
                     "songalbum", song->album, "songgenre", song->genre, "format", "mp3", "mediakind",
                     DMAP_MEDIA_KIND_MUSIC, "track", song->track, "duration", song->seconds, "filesize",
                     (guint64)song->size, "bitrate", song->bitrate, NULL);
        /* Stored under the song's own id; the database takes its own reference, so the local one
           is dropped. */
        dmap_db_add_with_id(server->db, record, song->id);
        g_object_unref(record);
    }
    g_mutex_init(&server->mutex);
    g_cond_init(&server->started);
    server->thread = g_thread_new("daapshare", serve, server);
    g_mutex_lock(&server->mutex);
    /* Looping on ready covers spurious wakeups and a signal sent before the wait began. */
    while (!server->ready)
        g_cond_wait(&server->started, &server->mutex);
    g_mutex_unlock(&server->mutex);
    if (server->port <= 0) {
        dmap_share_server_stop(server);
        return NULL;
    }
    return server;
}

int dmap_share_server_port(const DmapShareServer *server)
{
    return server->port;
}

void dmap_share_server_stop(DmapShareServer *server)
{
    /* Quitting lets g_main_loop_run return so the join can finish; the database is released only
       after the join because the share on that thread used it. */
    g_main_loop_quit(server->loop);
    g_thread_join(server->thread);
    g_object_unref(server->db);
    g_main_loop_unref(server->loop);
    g_main_context_unref(server->context);
    g_mutex_clear(&server->mutex);
    g_cond_clear(&server->started);
    g_free(server->name);
    g_free(server);
}
