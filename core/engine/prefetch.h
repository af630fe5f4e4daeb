// Dictionary prefetch: after a schema switch, the compiled dictionary files the new schemas name
// are read into the page cache on a low-priority thread, so the first keys do not wait for the disk.
// Every failure only means a file is not warmed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::core {

inline constexpr const char* kPrefetchLock = "预取表";

// What one schema file names: dictionary files (directory + "<v>.table.bin", "<v>.prism.bin",
// "<v>.gram"), in file order, and the schema ids under "dependencies:", in file order.
struct SchemaScan {
    std::vector<std::string> files;  // file names, not yet joined with the directory
    std::vector<std::string> dependencies;
};
SchemaScan scan_schema(std::string_view text);

// Everything one run would warm, smallest first (size, then path): the files the schemas and
// their dependencies name that are regular files. Reads the schema files and file metadata.
std::vector<std::filesystem::path> prefetch_targets(const std::vector<std::string>& schema_ids,
                                                    const std::filesystem::path& dir);

// Starts one prefetch thread for the schemas in `dir` and returns at once.
void schemas_in_background(std::vector<std::string> schema_ids, std::string dir);

// The whole prefetch run on the calling thread (what the thread does).
void prefetch_schemas(const std::vector<std::string>& schema_ids, const std::filesystem::path& dir);

// Reads every page of a regular file once through a private read-only mapping.
void warm_file(const std::filesystem::path& path);

// Paths some prefetch run is warming now.
std::vector<std::filesystem::path> prefetch_in_flight();

// Test hook: called with each path just before it is warmed (outside the lock). Empty to remove.
void set_warm_hook_for_testing(std::function<void(const std::filesystem::path&)> hook);

}  // namespace tavik::core
