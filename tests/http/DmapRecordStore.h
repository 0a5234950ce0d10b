/* Records, a record factory and databases for the desktop's DAAP library
 * (libdmapsharing), for the programs that try our DAAP shares with it: the
 * client probe fills them from a share, the listing benchmark serves them
 * from the library's own share. A record keeps every DAAP record property
 * set on it; the song database keys records by item id; the container
 * database is always empty. */
#pragma once

#include <libdmapsharing/dmap.h>

G_BEGIN_DECLS

DMAPRecord *dmap_store_record_new(void);
DMAPRecordFactory *dmap_store_factory_new(void);
DMAPDb *dmap_store_db_new(void);
/* The item ids of the records, ascending; free with g_list_free. */
GList *dmap_store_db_sorted_ids(DMAPDb *db);
DMAPContainerDb *dmap_store_container_db_new(void);
/* The item id a song location names (".../items/<id>.<format>?..."), or 0. */
guint dmap_store_item_id_of(const char *location);

G_END_DECLS
