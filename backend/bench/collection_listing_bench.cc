// Lists a collection folder of large generated manifests through the
// listing the API uses, and prints the time and the peak memory beside the
// files' own size and the time to merely read them. One scenario per run
// (the peak memory is the process's): long-payload (8 manifests of 12 MB
// with one long text each), dense (8 manifests of 300 KB with 49,000 schema
// errors each) or huge-list (one 12 MB manifest of three million entries).
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "datastore/datastore.h"
#include "testingclient/collection_files.h"
#include "testingclient/collection_service.h"

namespace {

namespace fs = std::filesystem;
using namespace zorv;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

long PeakMegabytes() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

std::string Manifest(const std::string& scenario) {
  const std::string head = "kind: Publish\nversion: manifest.testingclient.zorv/v1\nmetadata:\n  name: big\n";
  if (scenario == "long-payload") {
    return head + "spec:\n  subject: {fromString: a.b}\n  data:\n    fromString: \"" + std::string(12'000'000, 'p') +
           "\"\n";
  }
  std::string text = head;
  if (scenario == "dense") {
    text += "spec:\n  subject: {fromString: a.b}\n  data: {fromString: x}\n  headers:\n";
    for (int i = 0; i < 49'000; ++i) text += "  - 1\n";
  } else {
    text += "  tags:\n";
    for (int i = 0; i < 3'000'000; ++i) text += "  - a\n";
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string scenario = argc > 1 ? argv[1] : "long-payload";
  const int files = scenario == "huge-list" ? 1 : 8;
  const fs::path root = fs::temp_directory_path() / ("zorv-listing-bench-" + std::to_string(getpid()));
  fs::create_directories(root / "collection");
  fs::create_directories(root / "db");
  const std::string text = Manifest(scenario);
  for (int i = 0; i < files; ++i) std::ofstream(root / "collection" / ("m" + std::to_string(i) + ".yaml")) << text;

  auto db = datastore::SqliteDatastore::Open((root / "db").string(), logging::Logger());
  if (!db.ok()) {
    std::fprintf(stderr, "database: %s\n", db.error().message().c_str());
    return 1;
  }
  testingclient::DatastoreCollectionStorage storage(**db);
  testingclient::CollectionFileService config_files{logging::Logger()};
  testingclient::CollectionService collections(storage, config_files, logging::Logger());
  testingclient::FileInspector inspector;
  testingclient::DirScanner scanner(std::thread::hardware_concurrency(), collections, inspector);
  auto id = collections.CreateCollection((root / "collection").string(), "bench");
  if (!id.ok()) {
    std::fprintf(stderr, "collection: %s\n", id.error().message().c_str());
    return 1;
  }

  auto start = Clock::now();
  size_t read = 0;
  for (int i = 0; i < files; ++i) {
    std::ifstream in(root / "collection" / ("m" + std::to_string(i) + ".yaml"), std::ios::binary);
    read += std::string(std::istreambuf_iterator<char>(in), {}).size();
  }
  const double read_seconds = Seconds(start);
  const long peak_before = PeakMegabytes();

  start = Clock::now();
  auto listed = scanner.Scan(*id, "");
  const double list_seconds = Seconds(start);
  fs::remove_all(root);
  if (!listed.ok()) {
    std::fprintf(stderr, "listing: %s\n", listed.error().message().c_str());
    return 1;
  }
  std::printf("%-12s %d x %.1f MB: listed in %.2f s (reading them: %.3f s), peak memory %ld MB (%ld MB before)\n",
              scenario.c_str(), files, static_cast<double>(text.size()) / 1e6, list_seconds, read_seconds,
              PeakMegabytes(), peak_before);
  return read == text.size() * files ? 0 : 1;
}
