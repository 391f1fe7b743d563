// The collection configuration schema, written as JSON Schema draft-07 and carried inside the backend.
#include "testingclient/schemas.h"

namespace zorv::testingclient {

// Describes which collection configuration files are accepted, as one JSON text in a raw string
// that ends at the first )json" sequence. Objects declared with "additionalProperties": false
// refuse unknown keys, so a new setting has to be added here as well as in the code that reads it.
// "spec" must be present but may be {}, and "name" may be an empty string. Top-level globals are a
// list of key/value pairs, while an environment's globals are one object whose values are strings.
// An environment id has 1 to 50 lower-case letters or underscores: "dev_eu" passes, "dev1" and
// "Dev" do not. Repeated ids are not refused here.
const std::string_view kCollectionSchemaText = R"json({
  "$schema": "http://json-schema.org/draft-07/schema#",
  "$id": "testingclient_collection.json",
  "title": "Zorv Testing Client Collection",
  "type": "object",
  "additionalProperties": false,
  "required": [
    "kind",
    "version",
    "metadata",
    "spec"
  ],
  "properties": {
    "kind": {
      "type": "string",
      "const": "Collection"
    },
    "version": {
      "type": "string",
      "const": "collection.testingclient.zorv/v1"
    },
    "metadata": {
      "type": "object",
      "additionalProperties": false,
      "required": [
        "name"
      ],
      "properties": {
        "name": {
          "type": "string"
        },
        "description": {
          "type": "string"
        },
        "tags": {
          "type": "array",
          "items": {
            "type": "string"
          }
        }
      }
    },
    "spec": {
      "type": "object",
      "additionalProperties": false,
      "properties": {
        "globals": {
          "type": "array",
          "items": {
            "type": "object",
            "additionalProperties": false,
            "required": [
              "key",
              "value"
            ],
            "properties": {
              "key": {
                "type": "string"
              },
              "value": {
                "type": "string"
              }
            }
          }
        },
        "environments": {
          "type": "array",
          "items": {
            "$ref": "#/definitions/environment"
          }
        }
      }
    }
  },
  "definitions": {
    "environment": {
      "type": "object",
      "additionalProperties": false,
      "required": [
        "id",
        "name"
      ],
      "properties": {
        "id": {
          "type": "string",
          "minLength": 1,
          "maxLength": 50,
          "pattern": "^[a-z_]+$"
        },
        "name": {
          "type": "string"
        },
        "isDefault": {
          "type": "boolean"
        },
        "globals": {
          "type": "object",
          "additionalProperties": {
            "type": "string"
          }
        }
      }
    }
  }
})json";

}  // namespace zorv::testingclient
