/*
 * Loads YAML under limits and converts it to JSON values. LoadYaml first runs the parser with an
 * event handler that only counts, then builds the tree, then walks it with aliases expanded; the
 * two passes are needed because the first sees an alias as one node and the second needs a built
 * tree. The conversions recurse without limits of their own and rely on a tree that passed these
 * checks. Scalars are typed here from their text and tag.
 */
#include "testingclient/yaml_document.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/parser.h>

#include <re2/re2.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>
#include <sstream>
#include <string>

namespace zorv::testingclient {
namespace {

base::Error YamlError(int line, const std::string& message) {
  return base::Error("yaml: line " + std::to_string(line) + ": " + message, base::ErrorKind::kInvalidArgument);
}

// Walks the document as its readers will, aliases expanded, and counts the
// nodes met. A text of n bytes cannot hold more than n nodes of its own, so
// a larger count means aliases multiply the document.
class DocumentChecker {
 public:
  // The extra 1024 gives short texts some slack: a text of 100 bytes may expand to 1124 visited
  // nodes.
  explicit DocumentChecker(size_t text_size) : budget_(text_size + 1024) {}

  base::Status Check(const YAML::Node& node, int depth) {
    // The root has depth 0, so a node inside 64 collections passes and one inside 65 is refused.
    // This also bounds the recursion.
    if (depth > kMaxYamlDepth) {
      return YamlError(YamlLine(node), "nesting deeper than " + std::to_string(kMaxYamlDepth) + " levels");
    }
    // An aliased node counts again at each place it is used. Six nested levels of ten aliases each
    // would mean a million visits, and the walk stops as soon as the budget is passed.
    if (++visited_ > budget_) {
      return YamlError(YamlLine(node),
                       "document expands to more nodes than its text holds (aliases nested without bound)");
    }
    if (node.IsSequence()) {
      for (const YAML::Node& item : node) {
        if (auto status = Check(item, depth + 1); !status.ok()) return status;
      }
    } else if (node.IsMap()) {
      std::set<std::string> keys;
      for (const auto& entry : node) {
        const YAML::Node& key = entry.first;
        // ToJsonValue names object members by the key's text, which a list or mapping does not
        // have.
        if (!key.IsScalar() && !key.IsNull()) {
          return YamlError(YamlLine(key), "mapping keys must be scalars");
        }
        const std::string text = key.IsNull() ? "null" : key.Scalar();
        // Keys are compared by text alone, so 1 and "1" clash, as do a null key and "null".
        // Without this check ToJsonValue would silently keep the last value of a repeated key.
        if (!keys.insert(text).second) {
          return YamlError(YamlLine(key), "mapping key \"" + text + "\" already defined");
        }
        if (auto status = Check(entry.second, depth + 1); !status.ok()) return status;
      }
    }
    return base::Ok();
  }

 private:
  size_t budget_;
  size_t visited_ = 0;
};

// Thrown out of the parser by DocumentBudget.
struct OverBudget {
  int line;
  std::string message;
};

// Counts the nodes and the nesting of a document from the parser's events,
// without building it, and stops the parse at the first node over a limit.
class DocumentBudget : public YAML::EventHandler {
 public:
  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark& mark, YAML::anchor_t) override { Node(mark); }
  // Counted once and not expanded, since the events do not repeat the aliased content.
  void OnAlias(const YAML::Mark& mark, YAML::anchor_t) override { Node(mark); }
  void OnScalar(const YAML::Mark& mark, const std::string&, YAML::anchor_t, const std::string&) override {
    Node(mark);
  }
  void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {
    Open(mark);
  }
  void OnSequenceEnd() override { --open_; }
  void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {
    Open(mark);
  }
  void OnMapEnd() override { --open_; }

 private:
  static int Line(const YAML::Mark& mark) { return mark.line < 0 ? 0 : mark.line + 1; }
  void Node(const YAML::Mark& mark) {
    // open_ is the number of collections around this node, the same measure as the depth in
    // DocumentChecker: 64 passes, 65 throws.
    if (open_ > kMaxYamlDepth) {
      throw OverBudget{Line(mark), "nesting deeper than " + std::to_string(kMaxYamlDepth) + " levels"};
    }
    if (++nodes_ > kMaxYamlNodes) {
      throw OverBudget{Line(mark), "document holds more than " + std::to_string(kMaxYamlNodes) + " nodes"};
    }
  }
  void Open(const YAML::Mark& mark) {
    // The collection is counted as a node at its parent's depth before it raises the depth for its
    // children.
    Node(mark);
    ++open_;
  }

  size_t nodes_ = 0;
  int open_ = 0;
};

// The size, node count and nesting of the text's first document, before
// yaml-cpp builds it (its nodes cost some hundred bytes each).
base::Status CheckBudget(std::string_view text) {
  if (text.size() > kMaxYamlBytes) {
    return base::Error("yaml: document of " + std::to_string(text.size()) + " bytes is larger than the limit of " +
                           std::to_string(kMaxYamlBytes) + " bytes",
                       base::ErrorKind::kInvalidArgument);
  }
  std::istringstream in{std::string(text)};
  DocumentBudget budget;
  try {
    YAML::Parser parser(in);
    // Handles the first document only. The return value is ignored because a text without a
    // document is allowed and later loads as a null node.
    parser.HandleNextDocument(budget);
  } catch (const OverBudget& over) {
    return YamlError(over.line, over.message);
  } catch (const YAML::Exception& e) {
    return YamlError(e.mark.line < 0 ? 0 : e.mark.line + 1, e.msg);
  } catch (const std::exception& e) {
    return base::Error(std::string("yaml: ") + e.what(), base::ErrorKind::kInvalidArgument);
  }
  return base::Ok();
}

// Expects text that matched kInteger in ResolvePlainScalar; the end pointer is therefore not
// examined. Without a prefix the base is 10 even after leading zeros, so "010" is 10.
nlohmann::json ParseInteger(const std::string& text) {
  std::string digits = text;
  int base = 10;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
    negative = digits[0] == '-';
    digits.erase(0, 1);
  }
  if (digits.starts_with("0x")) {
    base = 16;
    digits.erase(0, 2);
  } else if (digits.starts_with("0o")) {
    // strtoull does not know the "0o" prefix and would stop after the zero, so it is removed and
    // the base given explicitly.
    base = 8;
    digits.erase(0, 2);
  }
  errno = 0;
  char* end = nullptr;
  unsigned long long magnitude = std::strtoull(digits.c_str(), &end, base);
  // A decimal beyond 64 bits becomes a double: 18446744073709551616 is one more than the largest
  // unsigned value.
  if (errno == ERANGE) return std::strtod(text.c_str(), nullptr);
  if (!negative) {
    // Signed wherever it fits; 9223372036854775808 is the first value returned as unsigned.
    if (magnitude <= static_cast<unsigned long long>(std::numeric_limits<int64_t>::max())) {
      return static_cast<int64_t>(magnitude);
    }
    return static_cast<uint64_t>(magnitude);
  }
  // The negative range reaches one further than the positive. For -9223372036854775808 the
  // unsigned subtraction wraps to the bit pattern of the smallest int64_t, which avoids a signed
  // overflow.
  if (magnitude <= static_cast<unsigned long long>(std::numeric_limits<int64_t>::max()) + 1ULL) {
    return static_cast<int64_t>(0 - magnitude);
  }
  return -static_cast<double>(magnitude);
}

}  // namespace

YAML::Node MapChild(const YAML::Node& node, const char* key) {
  if (!node.IsDefined() || !node.IsMap()) return YAML::Node(YAML::NodeType::Undefined);
  // The const lookup leaves the mapping alone; the non-const operator[] can create an entry for a
  // missing key.
  const YAML::Node& constant = node;
  YAML::Node child = constant[key];
  if (!child.IsDefined()) return YAML::Node(YAML::NodeType::Undefined);
  return child;
}

int YamlLine(const YAML::Node& node) {
  const YAML::Mark mark = node.Mark();
  // yaml-cpp counts lines from 0 and uses -1 for a node without a position, which becomes 0 here.
  return mark.line < 0 ? 0 : mark.line + 1;
}

base::Result<YAML::Node> LoadYaml(std::string_view text) {
  // Has to come before YAML::Load, which would otherwise build the whole tree of an oversized
  // document.
  if (auto status = CheckBudget(text); !status.ok()) return status.error();
  YAML::Node root;
  try {
    root = YAML::Load(std::string(text));
  } catch (const YAML::Exception& e) {
    return YamlError(e.mark.line < 0 ? 0 : e.mark.line + 1, e.msg);
  } catch (const std::exception& e) {
    return base::Error(std::string("yaml: ") + e.what(), base::ErrorKind::kInvalidArgument);
  }
  DocumentChecker checker(text.size());
  if (auto status = checker.Check(root, 0); !status.ok()) return status.error();
  return root;
}

nlohmann::json ResolvePlainScalar(const std::string& text) {
  static const RE2 kInteger("[-+]?[0-9]+|0o[0-7]+|0x[0-9a-fA-F]+");
  static const RE2 kFloat(R"([-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?)");
  static const RE2 kInfinity(R"([-+]?\.(inf|Inf|INF))");
  static const RE2 kNotANumber(R"(\.(nan|NaN|NAN))");
  if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL") return nullptr;
  if (text == "true" || text == "True" || text == "TRUE") return true;
  if (text == "false" || text == "False" || text == "FALSE") return false;
  // Integers are tried before floats because kFloat matches "42" too. So "42" stays an integer,
  // "4e2" becomes 400.0, and "yes" falls through to a text.
  if (RE2::FullMatch(text, kInteger)) return ParseInteger(text);
  if (RE2::FullMatch(text, kFloat)) return std::strtod(text.c_str(), nullptr);
  if (RE2::FullMatch(text, kInfinity)) {
    return text[0] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (RE2::FullMatch(text, kNotANumber)) return std::numeric_limits<double>::quiet_NaN();
  return text;
}

nlohmann::json ScalarValue(const YAML::Node& node) {
  if (node.IsNull()) return nullptr;
  const std::string& tag = node.Tag();
  // yaml-cpp tags a plain scalar "?" and a quoted one "!", so a quoted "42" skips this branch and
  // stays a text.
  if (tag == "?" || tag.empty()) return ResolvePlainScalar(node.Scalar());
  if (tag == "tag:yaml.org,2002:int" || tag == "tag:yaml.org,2002:float" || tag == "tag:yaml.org,2002:bool" ||
      tag == "tag:yaml.org,2002:null") {
    // The tag permits resolution but does not convert: !!int "7" gives 7, !!float 3 gives the
    // integer 3, and !!int "abc" remains a text.
    nlohmann::json value = ResolvePlainScalar(node.Scalar());
    if (!value.is_string()) return value;
  }
  return node.Scalar();
}

namespace {

template <typename Json>
Json ToJsonValue(const YAML::Node& node) {
  if (node.IsMap()) {
    Json object = Json::object();
    for (const auto& entry : node) {
      // Uses the same key text as DocumentChecker, so keys that passed its check cannot overwrite
      // each other here.
      const std::string key = entry.first.IsNull() ? "null" : entry.first.Scalar();
      object[key] = ToJsonValue<Json>(entry.second);
    }
    return object;
  }
  if (node.IsSequence()) {
    Json array = Json::array();
    for (const YAML::Node& item : node) array.push_back(ToJsonValue<Json>(item));
    return array;
  }
  if (node.IsScalar()) return ScalarValue(node);
  // Null and undefined nodes both end up as null.
  return nullptr;
}

}  // namespace

// nlohmann::json sorts object keys, so the order of the text is kept only by the ordered variant
// below.
nlohmann::json YamlToJson(const YAML::Node& node) { return ToJsonValue<nlohmann::json>(node); }

nlohmann::ordered_json YamlToOrderedJson(const YAML::Node& node) { return ToJsonValue<nlohmann::ordered_json>(node); }

}  // namespace zorv::testingclient
