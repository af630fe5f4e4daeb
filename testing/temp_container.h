// A fresh private directory tree for one test: the group container and the XDG directories
// (and HOME) point into it while the object lives, and are restored and removed afterwards.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tavik::testing {

class TempContainer {
public:
    TempContainer();
    ~TempContainer();
    TempContainer(const TempContainer&) = delete;
    TempContainer& operator=(const TempContainer&) = delete;

    const std::filesystem::path& root() const { return root_; }         // 0700, removed at the end
    std::filesystem::path container() const { return root_ / "group.app.tavik"; }  // $TAVIK_GROUP_CONTAINER, created 0700
    std::filesystem::path data_home() const { return root_ / "data"; }     // $XDG_DATA_HOME
    std::filesystem::path config_home() const { return root_ / "config"; } // $XDG_CONFIG_HOME
    std::filesystem::path runtime_dir() const { return root_ / "runtime"; } // $XDG_RUNTIME_DIR
    std::filesystem::path home() const { return root_ / "home"; }          // $HOME

    // Sets (or, with nullopt, unsets) an environment variable until the object dies.
    void set_env(const std::string& name, const std::optional<std::string>& value);

private:
    std::filesystem::path root_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;  // first value seen per name
};

// Fixture form: `class MyTest : public tavik::testing::TempContainerTest {};`
class TempContainerTest : public ::testing::Test {
protected:
    TempContainer temp_;
};

}  // namespace tavik::testing
