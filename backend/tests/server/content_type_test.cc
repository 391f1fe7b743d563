/*
 * Runs DetectContentType over a table of bodies and compares the media type it derives from their
 * bytes alone.
 */
#include <gtest/gtest.h>

#include "server/content_type.h"

namespace zorv::server {
namespace {

TEST(DetectContentTypeTest, TextHtmlAndBinaryBodies) {
  // Bodies that contain a NUL are built with an explicit length, because a plain literal would end
  // there: "ab\0cd" needs its 5 to keep the bytes that make it binary.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"OK", "text/plain; charset=utf-8"},
      {"{\"a\":1}\n", "text/plain; charset=utf-8"},
      {"grüße\tand tabs\r\n", "text/plain; charset=utf-8"},
      {"  <!DOCTYPE html><html></html>", "text/html; charset=utf-8"},
      {"<HTML><body>x</body>", "text/html; charset=utf-8"},
      {std::string("\x89PNG\r\n\x1a\n rest", 13), "image/png"},
      {"%PDF-1.7", "application/pdf"},
      {std::string("\x1F\x8B\x08\x00", 4), "application/x-gzip"},
      {std::string("ab\0cd", 5), "application/octet-stream"},
  };
  for (const auto& [body, type] : cases) EXPECT_EQ(DetectContentType(body), type) << body;
}

}  // namespace
}  // namespace zorv::server
