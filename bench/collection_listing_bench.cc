// Lists a collection folder of large generated manifests through the listing
// the API uses (a fresh scanner each time, so nothing comes from its cache),
// in paired rounds with merely reading the same files; then prints the
// process's peak memory. One scenario per run, as the peak is the process's:
// long-payload (8 manifests of 12 MB with one long text each), dense (8
// manifests of 300 KB with 49,000 schema errors each) or huge-list (one 12 MB
// manifest of three million entries).
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "datastore/datastore.h"
#include "fail.h"
#include "paired.h"
#include "platform/env.h"
#include "platform/temp_files.h"
#include "support/temp_dir.h"
#include "testingclient/collection_files.h"
#include "testingclient/collection_service.h"

namespace {

namespace fs = std::filesystem;
namespace bench = zorv::bench;
namespace tc = zorv::testingclient;
using bench::Die;

// The highest resident memory of the process so far. Linux gives ru_maxrss in KiB, so dividing by
// 1024 makes MiB. The value never falls, even after memory is freed.
double PeakMib() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024;
}

// Builds the manifest text for one scenario; an unknown name ends the program. The shared head
// stops inside the metadata mapping, so what follows either opens spec at the left margin or goes
// on in metadata with two spaces of indent.
std::string Manifest(const std::string& scenario) {
  const std::string head = "kind: Publish\nversion: manifest.testingclient.zorv/v1\nmetadata:\n  name: big\n";
  if (scenario == "long-payload") {
    return head + "spec:\n  subject: {fromString: a.b}\n  data:\n    fromString: \"" + std::string(12'000'000, 'p') +
           "\"\n";
  }
  std::string text = head;
  if (scenario == "dense") {
    text += "spec:\n  subject: {fromString: a.b}\n  data: {fromString: x}\n  headers:\n";
    // Each line is 6 bytes, so the list comes to 294,000 bytes. Its items are bare numbers.
    for (int i = 0; i < 49'000; ++i) text += "  - 1\n";
  } else if (scenario == "huge-list") {
    text += "  tags:\n";
    // Three million lines of 6 bytes make about 18 million bytes, all in one metadata list.
    for (int i = 0; i < 3'000'000; ++i) text += "  - a\n";
  } else {
    Die("no scenario named " + scenario + " (long-payload, dense, huge-list)");
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string scenario = argc > 1 ? argv[1] : "long-payload";
  const int files = scenario == "huge-list" ? 1 : 8;
  zorv::testsupport::TempDir root("zorv-listing-bench");
  const fs::path folder = fs::path(root.path()) / "collection";
  fs::create_directories(folder);
  fs::create_directories(fs::path(root.path()) / "db");
  const std::string text = Manifest(scenario);
  // Each stream is a temporary that closes at the end of its statement, so the files are complete
  // before anything reads them.
  for (int i = 0; i < files; ++i) std::ofstream(folder / ("m" + std::to_string(i) + ".yaml")) << text;

  auto db = zorv::datastore::SqliteDatastore::Open((fs::path(root.path()) / "db").string(), zorv::logging::Logger());
  if (!db.ok()) Die("database: " + db.error().message());
  tc::DatastoreCollectionStorage storage(**db);
  tc::CollectionFileService config_files{zorv::platform::Env::Default(), zorv::logging::Logger(),
                                         zorv::platform::UnrecordedTempFiles()};
  tc::CollectionService collections(zorv::platform::Env::Default(), storage, config_files, zorv::logging::Logger());
  tc::FileInspector inspector(zorv::platform::Env::Default());
  auto id = collections.CreateCollection(folder.string(), "bench");
  if (!id.ok()) Die("collection: " + id.error().message());
  // Taken after the set-up, so that the manifest text, which stays in memory, and the database are
  // not counted in the growth reported at the end.
  const double peak_before = PeakMib();

  bench::RoundsOptions options;
  // At most ten rounds, or fewer if the default is already lower.
  options.max_rounds = std::min(options.max_rounds, 10);
  bench::Rounds rounds("collection listing, " + scenario + ": " + std::to_string(files) + " × " +
                           bench::Show(static_cast<double>(text.size()) / 1e6, "MB"),
                       options);
  rounds.Add("reading the files", [&] {
    size_t read = 0;
    const double ms = bench::TimeMs([&] {
      for (int i = 0; i < files; ++i) {
        std::ifstream in(folder / ("m" + std::to_string(i) + ".yaml"), std::ios::binary);
        read += std::string(std::istreambuf_iterator<char>(in), {}).size();
      }
    });
    // A missing or short file ends the run here; otherwise it would pass as a very fast read and
    // spoil the ratio.
    if (read != text.size() * files) Die("read " + std::to_string(read) + " bytes");
    return ms;
  });
  rounds.Add("listing", [&] {
    // The scanner is made anew in each round but outside the timed part, so neither its
    // construction nor its destruction counts as listing time.
    tc::DirScanner scanner(zorv::platform::Env::Default(), std::thread::hardware_concurrency(), collections, inspector);
    return bench::TimeMs([&] {
      if (auto listed = scanner.Scan(*id, ""); !listed.ok()) Die("listing: " + listed.error().message());
    });
  });
  rounds.Figure("collection listing, " + scenario + ", × reading the files", bench::Ratio("listing", "reading the files"));
  rounds.Run();
  // The peak covers all rounds, those that only read the files included; these hold one file's
  // bytes at a time.
  bench::Report("collection listing, " + scenario + ", peak memory beyond the set-up", PeakMib() - peak_before,
                "MiB");
  return 0;
}
