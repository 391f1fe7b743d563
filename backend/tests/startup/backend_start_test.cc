// Starts the real zorv-backend binary and checks its command line, folders,
// database lock, logging modes and shutdown.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "support/backend_process.h"
#include "support/loopback_listener.h"
#include "support/http_client.h"
#include "support/temp_dir.h"

namespace zorv::testsupport {
namespace {

namespace fs = std::filesystem;

// Runs the backend as a child process and judges it by exit code, standard streams, log file and
// HTTP answers. Runs expected to end by themselves go through RunBackend, which returns their
// output and exit code; the others go through StartOrDie and are ended by the test. A test that
// must know the folders beforehand, or use them twice, creates them itself and shares them through
// the options. Checks on shutdown records read the log after the process has ended, because those
// records are written last.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Plain substring search: dots and brackets in part stand for themselves, unlike in the regex
// checks below.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Despite the name, a failed start does not end the test: it records a failure and returns null.
// Callers therefore need their own ASSERT_TRUE before using the pointer.
std::unique_ptr<BackendProcess> StartOrDie(BackendOptions options = {}) {
  auto process = BackendProcess::Start(std::move(options));
  EXPECT_TRUE(process.ok()) << process.error().message();
  return process.ok() ? std::move(process.value()) : nullptr;
}

TEST(BackendCommandLineTest, BadFlagsExitWithTwoAndUsageWithoutBanner) {
  // In order: an unknown flag, a port that is no number, a hex prefix without digits, a boolean
  // that is neither true nor false, a flag without its value, and one dash too many.
  std::vector<std::string> cases[] = {
      {"--bogus"},
      {"--port=abc"},
      {"-port", "0x"},
      {"--verbose=maybe"},
      {"--port"},
      {"---port=1"},
  };
  TempDir home;
  for (const auto& args : cases) {
    RunResult run = RunBackend(args, {}, home.path());
    EXPECT_EQ(run.exit_code, 2) << testing::PrintToString(args);
    // Usage goes to standard error, while standard output stays empty because the banner is not
    // printed before the flags are parsed.
    EXPECT_TRUE(Contains(run.err, "Usage of zorv-backend:")) << run.err;
    EXPECT_TRUE(Contains(run.err, "  -port int")) << run.err;
    EXPECT_EQ(run.out, "") << "no banner expected";
  }
  RunResult undefined = RunBackend({"--bogus"}, {}, home.path());
  // The message names the flag with one dash although it was given with two.
  EXPECT_TRUE(undefined.err.starts_with("flag provided but not defined: -bogus\n")) << undefined.err;
}

TEST(BackendCommandLineTest, HelpPrintsUsageAndExitsWithZero) {
  TempDir home;
  for (std::string flag : {"-h", "-help", "--help"}) {
    RunResult run = RunBackend({flag}, {}, home.path());
    EXPECT_EQ(run.exit_code, 0) << flag;
    // Help prints the same usage text as a bad flag, but as the very first output, with no
    // complaint before it; the exit code tells the two apart.
    EXPECT_TRUE(run.err.starts_with("Usage of zorv-backend:\n")) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// The port is read alike in every spelling; an invalid one ends start-up
// with "invalid port" and the value the parser produced.
TEST(BackendCommandLineTest, PortSpellingsAndInvalidPorts) {
  // 70000 lies above 65535, the highest port, so it parses as a number and fails only the later
  // range check. The other bases give the same value: 0x11170 is 65536 + 4096 + 256 + 112, and
  // 0o210560 is 65536 + 4096 + 320 + 48. 0 and -1 fail at the lower end.
  struct Case {
    std::vector<std::string> port_args;
    std::string logged_port;
  } cases[] = {
      {{"-port", "70000"}, "70000"},
      {{"--port", "70000"}, "70000"},
      {{"-port=70000"}, "70000"},
      {{"--port=70000"}, "70000"},
      {{"--port=0x11170"}, "70000"},
      {{"-port", "0o210560"}, "70000"},
      {{"--port=0b10001000101110000"}, "70000"},
      {{"--port=0"}, "0"},
      {{"--port", "-1"}, "-1"},
  };
  for (const Case& c : cases) {
    BackendFolders folders;
    std::vector<std::string> args = {"--app-data-dir", folders.data_dir(), "--app-log-dir",
                                     folders.log_dir(), "--app-config-dir", folders.config_dir(),
                                     "--log-mode", "file"};
    args.insert(args.end(), c.port_args.begin(), c.port_args.end());
    RunResult run = RunBackend(args, {}, folders.home_dir());
    // Exit code 1 marks a value that was parsed and then rejected; flags that cannot be parsed end
    // with 2.
    EXPECT_EQ(run.exit_code, 1) << testing::PrintToString(c.port_args);
    std::string log = folders.AppLog();
    // The newline closes the match, so a logged port with further digits would not pass.
    EXPECT_TRUE(Contains(log, " FTL invalid port port=" + c.logged_port + "\n")) << log;
    EXPECT_FALSE(Contains(log, "Flags validated"));
  }
}

TEST(BackendCommandLineTest, OtherSpellingsStartTheBackendAlike) {
  auto listener = LoopbackListener::Open();
  ASSERT_TRUE(listener.ok()) << listener.error().message();
  // Read before the listener is moved into the options, since both the hex flag and the log check
  // need the number.
  const uint16_t port = (*listener)->port();
  char hex[16];
  // Sixteen bytes are ample: the longest result, 0xffff, takes seven with its terminator.
  std::snprintf(hex, sizeof hex, "0x%x", port);
  BackendOptions options;
  options.listener = std::move(listener.value());
  options.extra_args = {"-port", hex, "-verbose=false", "-app-log-dir"};
  auto folders = std::make_shared<BackendFolders>();
  // The folders are made here rather than by the fixture because the log folder's path must go
  // into the arguments before the start.
  options.folders = folders;
  options.extra_args.push_back(folders->log_dir());
  options.extra_args.push_back("--");
  options.extra_args.push_back("--port=1");  // after "--": ignored
  auto backend = StartOrDie(options);
  ASSERT_TRUE(backend);
  // Finding the listener's port in the log shows that the hex spelling was read correctly and that
  // the port after the double dash did not replace it.
  EXPECT_TRUE(Contains(backend->AppLog(), "port=" + std::to_string(port)));
  EXPECT_EQ(backend->Stop(), 0);
}

TEST(BackendStartTest, CreatesMissingFoldersAndThePrivateDatabaseFile) {
  auto folders = std::make_shared<BackendFolders>();
  // Both must be missing beforehand, or the checks for creation below would prove nothing.
  ASSERT_FALSE(fs::exists(folders->data_dir()));
  ASSERT_FALSE(fs::exists(folders->home_dir() + "/.config"));
  BackendOptions options;
  options.folders = folders;
  auto backend = StartOrDie(options);
  ASSERT_TRUE(backend);
  for (const std::string& dir : {folders->home_dir() + "/.config/zorv", folders->data_dir(),
                                 folders->config_dir(), folders->log_dir(),
                                 folders->data_dir() + "/db"}) {
    EXPECT_TRUE(fs::is_directory(dir)) << dir;
  }
  struct stat st {};
  ASSERT_EQ(stat((folders->data_dir() + "/db/zorv.db").c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds; 0600 leaves read and write to the
  // owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string log = backend->AppLog();
  EXPECT_TRUE(Contains(log, "INF Created config dir configDir=" + folders->home_dir() +
                                "/.config/zorv\n"))
      << log;
  EXPECT_TRUE(Contains(log, "INF Created app data dir appDataDir=" + folders->data_dir() + "\n"));
  EXPECT_TRUE(Contains(log, "INF Created app config dir appConfigDir=" + folders->config_dir()));
  EXPECT_EQ(backend->Stop(), 0);
}

TEST(BackendStartTest, PlainFileNamedLikeAFolderDoesNotStopStartUp) {
  auto folders = std::make_shared<BackendFolders>();
  // Creates just the parent, so that the name zorv is still free for a plain file.
  fs::create_directories(folders->home_dir() + "/.config");
  WriteFileText(folders->home_dir() + "/.config/zorv", "a file, not a folder");
  BackendOptions options;
  options.folders = folders;
  auto backend = StartOrDie(options);
  ASSERT_TRUE(backend);
  // The file is still there and no creation was logged: an existing path counts as present
  // whatever its kind.
  EXPECT_TRUE(fs::is_regular_file(folders->home_dir() + "/.config/zorv"));
  EXPECT_FALSE(Contains(backend->AppLog(), "Created config dir"));
  EXPECT_EQ(backend->Stop(), 0);
}

TEST(BackendStartTest, BannerOnStandardOutput) {
  auto backend = StartOrDie();
  ASSERT_TRUE(backend);
  std::vector<std::string> lines = Lines(backend->Stdout());
  // Lines drops the newline that ends the text, so a final newline adds no twelfth entry. Index 10
  // is therefore the last banner line.
  ASSERT_EQ(lines.size(), 11u) << backend->Stdout();
  EXPECT_EQ(lines[0], "");
  EXPECT_TRUE(std::regex_match(lines[10], std::regex("\t +https://zorv\\.example"))) << lines[10];
  EXPECT_EQ(backend->Stop(), 0);
}

TEST(BackendStartTest, SecondBackendOnTheSameDataFolderFailsAfterTheLockWait) {
  auto first = StartOrDie();
  ASSERT_TRUE(first);
  // A reference into the first process's folders, valid only while first is alive.
  const BackendFolders& folders = *first->folders();
  auto unused_port = LoopbackListener::Open();  // held: the second backend never gets to serve
  ASSERT_TRUE(unused_port.ok()) << unused_port.error().message();
  RunResult second =
      RunBackend(StandardBackendArgs(folders, (*unused_port)->port()), {}, folders.home_dir());
  EXPECT_EQ(second.exit_code, 1);
  std::string log = folders.AppLog();
  // The pattern accepts the error text with or without an opening quote and leaves the folder
  // open, since that differs from run to run.
  EXPECT_TRUE(std::regex_search(log, std::regex(" ERR Could not open database error=\"?timeout: .*/zorv\\.db "
                                                "is locked by another process.*component=datastore")))
      << log;
  EXPECT_TRUE(Contains(log, " FTL Cannot start datastore error=")) << log;
  // The first one is unharmed.
  auto health = HttpRequest(first->port(), "GET", "/health");
  ASSERT_TRUE(health.ok());
  // Asked after the second process has ended, so the answer shows that the failed attempt left the
  // running backend serving.
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(first->Stop(), 0);
}

TEST(BackendStartTest, SecondBackendOnTheSamePortFailsToServe) {
  auto first = StartOrDie();
  ASSERT_TRUE(first);
  // Separate folders keep the database lock out of play, so the shared port is the one thing left
  // to fail on.
  BackendFolders other;
  RunResult second =
      RunBackend(StandardBackendArgs(other, first->port()), {}, other.home_dir());
  EXPECT_EQ(second.exit_code, 1);
  std::string log = other.AppLog();
  EXPECT_TRUE(Contains(log, " FTL Cannot start server error=")) << log;
  EXPECT_FALSE(Contains(log, "Zorv server started"));
  EXPECT_EQ(first->Stop(), 0);
}

TEST(BackendLoggingTest, FileModeKeepsProcessRecordsOffStandardError) {
  auto backend = StartOrDie();  // the fixture passes --log-mode file
  ASSERT_TRUE(backend);
  // The answer does not matter here; the request gives the backend something to log before
  // standard error is examined.
  HttpRequest(backend->port(), "GET", "/missing");
  EXPECT_EQ(backend->Stop(), 0);
  std::vector<std::string> lines = Lines(backend->Stderr());
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d Console logging DISABLED \(logMode == 'file'\))")))
      << lines[0];
  for (size_t i = 1; i < lines.size(); ++i) {
    // Only the default logger's JSON lines may follow.
    EXPECT_TRUE(lines[i].starts_with("{")) << lines[i];
  }
  EXPECT_TRUE(Contains(backend->AppLog(), " INF Zorv server shut down completed\n"));
}

TEST(BackendLoggingTest, AnyOtherModeAlsoWritesToStandardError) {
  // The upper-case FILE shows that the mode is compared case-sensitively: it counts as another
  // mode and turns the console on.
  for (std::string mode : {"console", "FILE"}) {
    BackendOptions options;
    options.log_mode = mode;
    auto backend = StartOrDie(options);
    ASSERT_TRUE(backend);
    EXPECT_EQ(backend->Stop(), 0);
    std::string err = backend->Stderr();
    EXPECT_TRUE(Contains(err, " Console logging ENABLED (logMode != 'file')\n")) << mode;
    EXPECT_TRUE(Contains(err, " INF Starting Zorv server...\n")) << mode;
    // The console lines are the file's lines.
    for (const std::string& line : Lines(backend->AppLog())) {
      // Checked in one direction: each line of the log file must appear on standard error, which
      // may hold further lines of its own.
      EXPECT_TRUE(Contains(err, line + "\n")) << line;
    }
  }
}

TEST(BackendLoggingTest, DebugRecordsOnlyWithVerbose) {
  for (bool verbose : {false, true}) {
    BackendOptions options;
    if (verbose) options.extra_args = {"--verbose"};
    auto backend = StartOrDie(options);
    ASSERT_TRUE(backend);
    for (const char* target : {"/health", "/missing"}) {
      ASSERT_TRUE(HttpRequest(backend->port(), "GET", target).ok());
    }
    EXPECT_EQ(backend->Stop(), 0);
    std::string log = backend->AppLog();
    // One comparison covers both runs: debug records must be absent without the flag and present
    // with it.
    EXPECT_EQ(Contains(log, " DBG "), verbose) << log;
  }
}

TEST(BackendShutdownTest, TerminationAndInterruptEndWithZeroAfterClosingTheDatastore) {
  for (int signal_number : {SIGTERM, SIGINT}) {
    auto backend = StartOrDie();
    ASSERT_TRUE(backend);
    // Sent directly rather than through Stop, so that the test chooses the signal.
    ASSERT_EQ(kill(backend->pid(), signal_number), 0);
    EXPECT_EQ(backend->WaitExit(std::chrono::seconds(10)), 0) << signal_number;
    std::string log = backend->AppLog();
    size_t shutting = log.find(" INF Shutting down Zorv server...\n");
    size_t completed = log.find(" INF Zorv server shut down completed\n");
    ASSERT_NE(shutting, std::string::npos) << log;
    ASSERT_NE(completed, std::string::npos) << log;
    // Comparing positions proves the order; finding both records alone would not.
    EXPECT_LT(shutting, completed);
    EXPECT_FALSE(Contains(log, "Closing of the datastore failed"));
  }
}

TEST(BackendShutdownTest, RestartOnTheSameFoldersReopensTheDatabase) {
  // Created outside the loop, so the second run meets the database left by the first. It can open
  // it only if the first run gave up its lock.
  auto folders = std::make_shared<BackendFolders>();
  for (int run = 0; run < 2; ++run) {
    BackendOptions options;
    options.folders = folders;
    auto backend = StartOrDie(options);
    ASSERT_TRUE(backend) << "run " << run;
    EXPECT_EQ(backend->Stop(), 0);
  }
}

TEST(BackendStartTest, StartUpRecordsComeInOrder) {
  auto backend = StartOrDie();
  ASSERT_TRUE(backend);
  EXPECT_EQ(backend->Stop(), 0);
  std::string log = backend->AppLog();
  std::vector<std::string> expected = {
      " INF Starting Zorv server...\n",
      " INF Config dir not specified, using default\n",
      " INF Flags validated ",
      " INF Provided flags ",
      " INF Database dir dbDir=",
      " INF opening db component=datastore ",
      " INF Starting features...\n",
      " INF Healthcheck started\n",
      " INF Starting global settings...\n",
      " INF Global settings started\n",
      " INF Starting cache...\n",
      " INF Cache started\n",
      " INF Starting connection features...\n",
      " INF Connection features started\n",
      " INF Features started\n",
      " INF Starting HTTP server: 127.0.0.1:" + std::to_string(backend->port()) +
          " listen=127.0.0.1:" + std::to_string(backend->port()) + "\n",
      " INF Zorv server started\n",
      " INF Shutting down Zorv server...\n",
      " INF Zorv server shut down completed\n",
  };
  // Position just behind the last match. Each search starts there, so a record that appears only
  // earlier in the log counts as missing, while unrelated records may stand in between.
  size_t at = 0;
  for (const std::string& record : expected) {
    size_t found = log.find(record, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << record << "\n" << log;
    at = found + record.size();
  }
  // A timestamp with an optional fraction of one to nine digits, a zone given as Z or as an
  // offset, a three-letter level and then free text. regex_match requires the whole line to fit,
  // so a record broken over two lines would fail.
  std::regex console_line(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,9})?(Z|[+-]\d\d:\d\d) (DBG|INF|WRN|ERR|FTL) .*)");
  for (const std::string& line : Lines(log)) {
    EXPECT_TRUE(std::regex_match(line, console_line)) << line;
  }
}

}  // namespace
}  // namespace zorv::testsupport

namespace zorv::testsupport {
namespace {

TEST(BackendAccessWiringTest, TokenFromTheEnvironmentGuardsTheApiAndIsNeverLogged) {
  const std::string token(64, 'a');
  BackendOptions options;
  options.env = {{"ZORV_API_TOKEN", token}};
  // Verbose adds the debug records to the log, so the search for the token at the end covers them
  // too.
  options.extra_args = {"--verbose"};
  auto backend = StartOrDie(options);
  ASSERT_TRUE(backend);
  auto without = HttpRequest(backend->port(), "GET", "/api/cache/clear");
  ASSERT_TRUE(without.ok());
  EXPECT_EQ(without->status, 401);
  auto with = HttpRequest(backend->port(), "GET", "/api/cache/clear", {},
                          {{"Authorization", "Bearer " + token}});
  ASSERT_TRUE(with.ok());
  // Any status but 401 will do: the test is about passing the token check, not about what the
  // route then answers.
  EXPECT_NE(with->status, 401);
  EXPECT_EQ(backend->Stop(), 0);
  // Searched after the stop, so records written during shutdown are included.
  EXPECT_FALSE(Contains(backend->AppLog(), token));
  EXPECT_FALSE(Contains(backend->Stderr(), token));
}

TEST(BackendAccessWiringTest, RepeatedAllowOriginFlagsAllAllowTheirOrigin) {
  BackendOptions options;
  // The flag is given twice, in two spellings, to show that the second value adds to the first
  // instead of replacing it.
  options.extra_args = {"--allow-origin", "http://localhost:5173",
                        "-allow-origin=http://127.0.0.1:4173"};
  auto backend = StartOrDie(options);
  ASSERT_TRUE(backend);
  for (std::string origin :
       {"http://localhost:5173", "http://127.0.0.1:4173", "zorv://localhost", "http://evil.example"}) {
    auto answer = HttpRequest(backend->port(), "GET", "/health", {}, {{"Origin", origin}});
    ASSERT_TRUE(answer.ok());
    bool allowed = origin != "http://evil.example";
    // An accepted origin comes back exactly as sent, not as a wildcard; for the refused one the
    // header value must be empty, though the request itself is still answered.
    EXPECT_EQ(answer->Header("Access-Control-Allow-Origin"), allowed ? origin : "") << origin;
  }
  EXPECT_EQ(backend->Stop(), 0);
}

}  // namespace
}  // namespace zorv::testsupport
