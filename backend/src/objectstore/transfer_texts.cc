/*
 * Builds the texts that transfers show in their activities. The upload and download functions
 * choose the words, while two helpers do the shared work of counting nouns and showing progress.
 */
#include "objectstore/transfer_texts.h"

namespace zorv::objectstore {
namespace {

// Adds a plain "s" unless the count is 1: "0 files", "1 file", "2 files". Nouns with another
// plural would not fit.
std::string Counted(size_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// The position is printed as given, so callers count from 1: position 2 of 3 gives "(2/3)".
std::string Progress(const char* verb, size_t position, size_t total, const std::string& name) {
  return std::string(verb) + " (" + std::to_string(position) + "/" + std::to_string(total) + ") " + name + "...";
}

}  // namespace

std::string UploadTitle(size_t files, const std::string& bucket) {
  return "Upload of " + Counted(files, "file") + " to bucket " + bucket;
}

std::string UploadSubtitle(size_t position, size_t files, const std::string& object_name) {
  return Progress("Uploading", position, files, object_name);
}

std::string UploadDoneMessage(size_t files, const std::string& bucket) {
  return "Uploaded " + Counted(files, "file") + " to bucket " + bucket;
}

std::string DownloadTitle(size_t objects, const std::string& bucket) {
  return "Download " + Counted(objects, "object") + " from bucket " + bucket;
}

std::string DownloadSubtitle(size_t position, size_t objects, const std::string& object_name) {
  return Progress("Downloading", position, objects, object_name);
}

std::string ConflictText(size_t affected_items) { return "conflicting objects: " + std::to_string(affected_items); }

}  // namespace zorv::objectstore
