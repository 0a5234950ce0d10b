/*
 * Provides GObject types that plug into libdmapsharing's record, record-factory, database and
 * container-database interfaces. A record keeps each property named in its table in a GValue slot,
 * starts it at the property's default and copies values in and out on set and get. The factory
 * makes such records when the library asks, and the song database keys them by item id in a hash
 * table holding one reference per record, taking the id from the record's location when the
 * library supplies none. The container database keeps nothing, and the blob, path and location
 * hooks return empty results.
 */
#include "DmapRecordStore.h"

#include <stdlib.h>
#include <string.h>

/* ---- A record: keeps whatever is set on it. ---- */

typedef struct {
    GObject parent;
    /* Slot i holds the property named at index i of dmap_store_record_properties, whose property
       id is i + 1. */
    GValue *values; /* by property id - 1 */
} DmapStoreRecord;

typedef struct {
    GObjectClass parent;
} DmapStoreRecordClass;

static const char *const dmap_store_record_properties[] = {
    "location", "title", "songalbum", "songartist", "songgenre", "format", "mediakind", "track",
    "duration", "filesize", "year", "firstseen", "mtime", "disc", "bitrate", "rating",
    "has-video", "sort-artist", "sort-album", "songalbumid", "hash",
};
/* Derived from the name table, so the slot array, the loops and the property ids stay in step when
   names are added. */
#define DMAP_STORE_RECORD_PROPERTY_COUNT (sizeof(dmap_store_record_properties) / sizeof(dmap_store_record_properties[0]))

static void dmap_store_record_dmap_init(DMAPRecordIface *iface);
static void dmap_store_record_daap_init(DAAPRecordIface *iface);

G_DEFINE_TYPE_WITH_CODE(DmapStoreRecord, dmap_store_record, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(DMAP_TYPE_RECORD, dmap_store_record_dmap_init)
                            G_IMPLEMENT_INTERFACE(DAAP_TYPE_RECORD, dmap_store_record_daap_init))

static void dmap_store_record_set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec)
{
    DmapStoreRecord *record = (DmapStoreRecord *)object;
    (void)pspec;
    /* GObject property ids start at 1, hence id - 1; the slot receives its own copy of the value. */
    g_value_copy(value, &record->values[id - 1]);
}

static void dmap_store_record_get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec)
{
    DmapStoreRecord *record = (DmapStoreRecord *)object;
    (void)pspec;
    /* GObject passes value already initialised to the property's type; the stored value is copied
       into it, so the caller owns the result. */
    g_value_copy(&record->values[id - 1], value);
}

static void dmap_store_record_finalize(GObject *object)
{
    DmapStoreRecord *record = (DmapStoreRecord *)object;
    /* Unsets every slot, freeing any string it holds, before the array itself is freed and the
       parent class finalises. */
    for (guint i = 0; i < DMAP_STORE_RECORD_PROPERTY_COUNT; ++i)
        g_value_unset(&record->values[i]);
    g_free(record->values);
    G_OBJECT_CLASS(dmap_store_record_parent_class)->finalize(object);
}

static void dmap_store_record_init(DmapStoreRecord *record)
{
    /* Class init has already run, so every overridden property is on the class and its GParamSpec
       supplies both each slot's type and its starting default; a property never set reads back as
       that default. */
    GObjectClass *klass = G_OBJECT_GET_CLASS(record);
    record->values = g_new0(GValue, DMAP_STORE_RECORD_PROPERTY_COUNT);
    for (guint i = 0; i < DMAP_STORE_RECORD_PROPERTY_COUNT; ++i) {
        GParamSpec *pspec = g_object_class_find_property(klass, dmap_store_record_properties[i]);
        g_value_init(&record->values[i], pspec->value_type);
        g_param_value_set_default(pspec, &record->values[i]);
    }
}

static void dmap_store_record_class_init(DmapStoreRecordClass *klass)
{
    GObjectClass *object_class = G_OBJECT_CLASS(klass);
    object_class->set_property = dmap_store_record_set_property;
    object_class->get_property = dmap_store_record_get_property;
    object_class->finalize = dmap_store_record_finalize;
    /* Overrides each interface property under id i + 1, which set_property and get_property map
       back to slot i; the interfaces own the specs, and overriding requires every name to be a
       property of the implemented DMAP or DAAP record interface. */
    for (guint i = 0; i < DMAP_STORE_RECORD_PROPERTY_COUNT; ++i)
        g_object_class_override_property(object_class, i + 1, dmap_store_record_properties[i]);
}

static GByteArray *dmap_store_record_to_blob(DMAPRecord *record)
{
    (void)record;
    /* Records are never turned into blobs: none is produced and every blob given is rejected. */
    return NULL;
}

static gboolean dmap_store_record_set_from_blob(DMAPRecord *record, GByteArray *blob)
{
    (void)record;
    (void)blob;
    return FALSE;
}

static void dmap_store_record_dmap_init(DMAPRecordIface *iface)
{
    iface->to_blob = dmap_store_record_to_blob;
    iface->set_from_blob = dmap_store_record_set_from_blob;
}

static gboolean dmap_store_record_itunes_compat(DAAPRecord *record)
{
    (void)record;
    return TRUE;
}

static GInputStream *dmap_store_record_read(DAAPRecord *record, GError **error)
{
    (void)record;
    /* A record holds metadata only, so a read sets G_IO_ERROR_NOT_SUPPORTED on error and returns
       NULL. */
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "a client record has no file");
    return NULL;
}

static void dmap_store_record_daap_init(DAAPRecordIface *iface)
{
    iface->itunes_compat = dmap_store_record_itunes_compat;
    iface->read = dmap_store_record_read;
}

/* ---- The factory a connection makes records with. ---- */

typedef struct {
    GObject parent;
} DmapStoreFactory;

typedef struct {
    GObjectClass parent;
} DmapStoreFactoryClass;

static void dmap_store_factory_iface_init(DMAPRecordFactoryIface *iface);

G_DEFINE_TYPE_WITH_CODE(DmapStoreFactory, dmap_store_factory, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(DMAP_TYPE_RECORD_FACTORY, dmap_store_factory_iface_init))

static void dmap_store_factory_init(DmapStoreFactory *factory)
{
    (void)factory;
}

static void dmap_store_factory_class_init(DmapStoreFactoryClass *klass)
{
    (void)klass;
}

static DMAPRecord *dmap_store_factory_create(DMAPRecordFactory *factory, gpointer user_data)
{
    (void)factory;
    (void)user_data;
    /* The user data is ignored; each call returns a new record whose one reference belongs to the
       caller. */
    return DMAP_RECORD(g_object_new(dmap_store_record_get_type(), NULL));
}

static void dmap_store_factory_iface_init(DMAPRecordFactoryIface *iface)
{
    iface->create = dmap_store_factory_create;
}

/* ---- The database: records by their item id. ---- */

guint dmap_store_item_id_of(const char *location)
{
    /* Parses the digits after the first "/items/", skipping its 7 characters: ".../items/42.mp3?x"
       gives 42 as strtoul stops at the dot; a NULL location, no "/items/" or no digits give 0. */
    const char *items = location != NULL ? strstr(location, "/items/") : NULL;
    return items != NULL ? (guint)strtoul(items + 7, NULL, 10) : 0;
}

typedef struct {
    GObject parent;
    GHashTable *records;
    guint next_id;
} DmapStoreDb;

typedef struct {
    GObjectClass parent;
} DmapStoreDbClass;

static void dmap_store_db_iface_init(DMAPDbIface *iface);

G_DEFINE_TYPE_WITH_CODE(DmapStoreDb, dmap_store_db, G_TYPE_OBJECT, G_IMPLEMENT_INTERFACE(DMAP_TYPE_DB, dmap_store_db_iface_init))

static void dmap_store_db_init(DmapStoreDb *db)
{
    /* Keys are ids stored in the pointer itself; the table owns one reference per record and drops
       it when an entry is replaced, removed or the table destroyed. */
    db->records = g_hash_table_new_full(g_direct_hash, g_direct_equal, NULL, g_object_unref);
    /* Ids given to records whose location names none count up from 2^30, that is 1073741824. */
    db->next_id = 1u << 30;
}

static void dmap_store_db_finalize(GObject *object)
{
    g_hash_table_destroy(((DmapStoreDb *)object)->records);
    G_OBJECT_CLASS(dmap_store_db_parent_class)->finalize(object);
}

static void dmap_store_db_class_init(DmapStoreDbClass *klass)
{
    G_OBJECT_CLASS(klass)->finalize = dmap_store_db_finalize;
}

static guint dmap_store_db_add_with_id(DMAPDb *dmap_db, DMAPRecord *record, guint id)
{
    DmapStoreDb *db = (DmapStoreDb *)dmap_db;
    /* A second record under an existing id replaces the first and unrefs it, so only the latest
       stays; the caller keeps its own reference. */
    g_hash_table_replace(db->records, GUINT_TO_POINTER(id), g_object_ref(record));
    return id;
}

/* The library adds songs without their ids: their locations name them. */
static guint dmap_store_db_add(DMAPDb *dmap_db, DMAPRecord *record)
{
    gchar *location = NULL;
    g_object_get(record, "location", &location, NULL);
    /* A location that yields 0 takes the next counter id, which then advances, so this path never
       stores under key 0. */
    guint id = dmap_store_item_id_of(location);
    g_free(location);
    /* g_object_get handed back a copy of the string, freed once the id has been read. */
    return dmap_store_db_add_with_id(dmap_db, record, id != 0 ? id : ((DmapStoreDb *)dmap_db)->next_id++);
}

static guint dmap_store_db_add_path(DMAPDb *db, const gchar *path)
{
    (void)db;
    (void)path;
    return 0;
}

static DMAPRecord *dmap_store_db_lookup_by_id(const DMAPDb *dmap_db, guint id)
{
    DMAPRecord *record = g_hash_table_lookup(((const DmapStoreDb *)dmap_db)->records, GUINT_TO_POINTER(id));
    /* Returns a new reference the caller must unref, or NULL for an unknown id. */
    return record != NULL ? g_object_ref(record) : NULL;
}

static guint dmap_store_db_lookup_id_by_location(const DMAPDb *db, const gchar *location)
{
    (void)db;
    (void)location;
    return 0;
}

static void dmap_store_db_foreach(const DMAPDb *dmap_db, GHFunc func, gpointer data)
{
    /* Visits records in hash order, not by id; dmap_store_db_sorted_ids gives the ordered view. */
    g_hash_table_foreach(((const DmapStoreDb *)dmap_db)->records, func, data);
}

static gint64 dmap_store_db_count(const DMAPDb *dmap_db)
{
    return g_hash_table_size(((const DmapStoreDb *)dmap_db)->records);
}

static void dmap_store_db_iface_init(DMAPDbIface *iface)
{
    iface->add = dmap_store_db_add;
    iface->add_with_id = dmap_store_db_add_with_id;
    iface->add_path = dmap_store_db_add_path;
    iface->lookup_by_id = dmap_store_db_lookup_by_id;
    iface->lookup_id_by_location = dmap_store_db_lookup_id_by_location;
    iface->foreach = dmap_store_db_foreach;
    iface->count = dmap_store_db_count;
}

DMAPRecord *dmap_store_record_new(void)
{
    return DMAP_RECORD(g_object_new(dmap_store_record_get_type(), NULL));
}

DMAPRecordFactory *dmap_store_factory_new(void)
{
    return DMAP_RECORD_FACTORY(g_object_new(dmap_store_factory_get_type(), NULL));
}

DMAPDb *dmap_store_db_new(void)
{
    return DMAP_DB(g_object_new(dmap_store_db_get_type(), NULL));
}

static gint compare_ids(gconstpointer a, gconstpointer b)
{
    guint left = GPOINTER_TO_UINT(a), right = GPOINTER_TO_UINT(b);
    /* Gives -1, 0 or 1 from an unsigned comparison, since subtracting far-apart ids could overflow
       gint. */
    return left < right ? -1 : left > right;
}

GList *dmap_store_db_sorted_ids(DMAPDb *db)
{
    /* The key list is new and sorted in place; its elements are ids packed into pointers, so
       freeing the list frees everything. */
    return g_list_sort(g_hash_table_get_keys(((DmapStoreDb *)db)->records), compare_ids);
}

/* ---- The container database: no playlists. ---- */

typedef struct {
    GObject parent;
} DmapStoreContainerDb;

typedef struct {
    GObjectClass parent;
} DmapStoreContainerDbClass;

static void dmap_store_container_db_iface_init(DMAPContainerDbIface *iface);

G_DEFINE_TYPE_WITH_CODE(DmapStoreContainerDb, dmap_store_container_db, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(DMAP_TYPE_CONTAINER_DB, dmap_store_container_db_iface_init))

static void dmap_store_container_db_init(DmapStoreContainerDb *db)
{
    (void)db;
}

static void dmap_store_container_db_class_init(DmapStoreContainerDbClass *klass)
{
    (void)klass;
}

/* Added playlists are discarded, so the lookup below finds none, foreach calls nothing and the
   count stays 0. */
static void dmap_store_container_db_add(DMAPContainerDb *db, DMAPContainerRecord *record)
{
    (void)db;
    (void)record;
}

static DMAPContainerRecord *dmap_store_container_db_lookup_by_id(DMAPContainerDb *db, guint id)
{
    (void)db;
    (void)id;
    return NULL;
}

static void dmap_store_container_db_foreach(DMAPContainerDb *db, GHFunc func, gpointer data)
{
    (void)db;
    (void)func;
    (void)data;
}

static gint64 dmap_store_container_db_count(DMAPContainerDb *db)
{
    (void)db;
    return 0;
}

static void dmap_store_container_db_iface_init(DMAPContainerDbIface *iface)
{
    iface->add = dmap_store_container_db_add;
    iface->lookup_by_id = dmap_store_container_db_lookup_by_id;
    iface->foreach = dmap_store_container_db_foreach;
    iface->count = dmap_store_container_db_count;
}

DMAPContainerDb *dmap_store_container_db_new(void)
{
    return DMAP_CONTAINER_DB(g_object_new(dmap_store_container_db_get_type(), NULL));
}
