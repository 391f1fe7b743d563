/*
 * Tests how the settings for the backend are turned into arguments, debug text, JSON and
 * environment, and how its token is made. The token appears in the JSON and the environment but
 * not in the arguments or the debug text, and the exact comparisons below hold that line.
 */
#include "backend/server_settings.h"

#include <gtest/gtest.h>

#include <set>

namespace zorv::backend {
namespace {

// The folders contain blanks so that splitting or quoting mistakes show up. The token has the
// length of a real one.
ServerSettings WithBlanks() {
  return {"15001", "/home/a user/.local/share/app.zorv.desktop",
          "/home/a user/.local/share/app.zorv.desktop/logs", "/home/a user/.config/app zorv",
          std::string(64, 'a')};
}

TEST(BackendArgumentsTest, TenSeparateArgumentsFoldersStayWhole) {
  // Five pairs of flag and value; a folder with a blank is still one element, with no quotes
  // added.
  EXPECT_EQ(BackendArguments(WithBlanks()),
            (std::vector<std::string>{"--port", "15001", "--app-data-dir",
                                      "/home/a user/.local/share/app.zorv.desktop", "--app-log-dir",
                                      "/home/a user/.local/share/app.zorv.desktop/logs",
                                      "--app-config-dir", "/home/a user/.config/app zorv",
                                      "--log-mode", "file"}));
}

TEST(ServerSettingsTest, DebugFormNeverShowsTheToken) {
  ServerSettings s = WithBlanks();
  EXPECT_EQ(DebugString(s),
            "ServerSettings { port: \"15001\", app_data_dir: \"/home/a user/.local/share/app.zorv.desktop\", "
            "app_log_dir: \"/home/a user/.local/share/app.zorv.desktop/logs\", app_config_dir: "
            "\"/home/a user/.config/app zorv\" }");
}

TEST(ServerSettingsTest, JsonKeepsFieldOrderAndCarriesToken) {
  ServerSettings s = WithBlanks();
  EXPECT_EQ(ToJsonText(s),
            "{\"port\":\"15001\",\"app_data_dir\":\"/home/a user/.local/share/app.zorv.desktop\","
            "\"app_log_dir\":\"/home/a user/.local/share/app.zorv.desktop/logs\","
            "\"app_config_dir\":\"/home/a user/.config/app zorv\",\"token\":\"" +
                std::string(64, 'a') + "\"}");
}

TEST(BackendEnvironmentTest, AddsOnlyTheTokenAndReplacesAnInheritedOne) {
  // Like environ, the array ends with a null pointer, which marks where to stop.
  const char* parent[] = {"PATH=/usr/bin", "ZORV_API_TOKEN=old", "HOME=/root", nullptr};
  auto env = BackendEnvironment(const_cast<char**>(parent), "new");
  // The old entry is removed and the new one goes last. With two entries of one name, it would
  // depend on the reader which token counts.
  EXPECT_EQ(env, (std::vector<std::string>{"PATH=/usr/bin", "HOME=/root", "ZORV_API_TOKEN=new"}));
}

TEST(ApiTokenTest, SixtyFourHexCharactersFreshEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    std::string token = MakeApiToken();
    ASSERT_EQ(token.size(), 64u);
    ASSERT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    seen.insert(token);
  }
  // The set drops duplicates, so a size of 20 means that all 20 tokens differ.
  EXPECT_EQ(seen.size(), 20u);
}

}  // namespace
}  // namespace zorv::backend
