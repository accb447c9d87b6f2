// The fixture and helpers the store's tests share: a store in a fresh
// home's Documents folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/output.h"
#include "keybindings/keybindings.h"
#include "settingsdb/settingsdb.h"
#include "support/files_and_env.h"

namespace settingsdb::store_test {

using keybindings::Binding;
using keybindings::KeyBindings;

// Records compare by their encoding: a text read back from a file holds the
// escapes the file has ("\u003c" for "<"), which encode to the same JSON.
// A set's file text: only the events it names.
inline std::string encoded(const KeyBindings& kb) { return *keybindings::EncodeSet(kb); }

inline KeyBindings setWith(std::string key) {
  KeyBindings kb;
  kb.GameEvents.Cast1 = Binding({std::move(key)});
  kb.GameEvents.SmartCast4 = Binding({"Shift", "r],[<Unbound>"});
  return kb;
}

using testing_support::ScopedEnv;
using testing_support::ScopedTempDir;

class Store : public testing::Test {
 protected:
  Store() : home_("HOME", tmp_.path().string()), profile_("USERPROFILE", tmp_.path().string()) {
    base::ScopedOutputCapture out;
    auto db = NewSettingsDB(opsys::OpSys(opsys::mac, "darwin"));
    EXPECT_TRUE(db.has_value()) << db.error().Text();
    db_ = *db;
    dir_ = tmp_.path() / "Documents" / "VexoData";
    printed_ = out.Text();
  }

  ScopedTempDir tmp_;
  ScopedEnv home_, profile_;  // the home directory on POSIX and on Windows
  std::shared_ptr<SettingsDB> db_;
  std::filesystem::path dir_;
  std::string printed_;
};

}  // namespace settingsdb::store_test
