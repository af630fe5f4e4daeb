/*
 * Holds the process's single entry table, built on first use and returned by mutable reference, so
 * later callers see replaced entries.
 */
#include "core/interface/client/core_entries.h"

namespace tavik::bind {

CoreEntries& coreEntries() {
    static CoreEntries entries;
    return entries;
}

}  // namespace tavik::bind
