// The manifest schema, written as JSON Schema draft-07 and carried inside the backend.
#include "testingclient/schemas.h"

namespace zorv::testingclient {

// Each if/then pair binds spec to the definition for one kind. Its "required" matters: in draft-07
// "properties" passes when the key is absent, so without it a document lacking kind would match
// every branch. Unlisted keys are accepted, as no object forbids them. flowStep repeats the
// dispatch with Ref added and Flow left out, so a flow cannot directly hold another; a new kind
// needs its enum entry and its pair in both places. The duration pattern takes 1m30s but rejects
// 90, which has no unit. Backslashes are doubled for JSON, since the raw string leaves them
// unchanged.
const std::string_view kManifestSchemaText = R"json({
  "$schema": "http://json-schema.org/draft-07/schema#",
  "$id": "testingclient_manifest.json",
  "title": "Zorv Testing Client Manifest (v1)",
  "type": "object",
  "required": [
    "kind",
    "version",
    "metadata",
    "spec"
  ],
  "properties": {
    "kind": {
      "type": "string",
      "enum": [
        "Publish",
        "Subscribe",
        "Request",
        "Reply",
        "Flow",
        "PullConsumer",
        "PurgeStreams",
        "RecreateConsumers",
        "DeleteStreamMessages"
      ]
    },
    "version": {
      "type": "string",
      "const": "manifest.testingclient.zorv/v1"
    },
    "metadata": {
      "$ref": "#/definitions/metadata"
    },
    "inputs": {
      "type": "object"
    },
    "spec": {
      "type": "object"
    }
  },
  "allOf": [
    {
      "if": {
        "properties": {
          "kind": {
            "const": "Publish"
          }
        },
        "required": [
          "kind"
        ]
      },
      "then": {
        "properties": {
          "spec": {
            "$ref": "#/definitions/publishSpec"
          }
        }
      }
    },
    {
      "if": {
        "properties": {
          "kind": {
            "const": "Subscribe"
          }
        },
        "required": [
          "kind"
        ]
      },
      "then": {
        "properties": {
          "spec": {
            "$ref": "#/definitions/subscribeSpec"
          }
        }
      }
    },
    {
      "if": {
        "properties": {
          "kind": {
            "const": "Request"
          }
        },
        "required": [
          "kind"
        ]
      },
      "then": {
        "properties": {
          "spec": {
            "$ref": "#/definitions/requestSpec"
          }
        }
      }
    },
    {
      "if": {
        "properties": {
          "kind": {
            "const": "Reply"
          }
        },
        "required": [
          "kind"
        ]
      },
      "then": {
        "properties": {
          "spec": {
            "$ref": "#/definitions/replySpec"
          }
        }
      }
    },
    {
      "if": {
        "properties": {
          "kind": {
            "const": "Flow"
          }
        },
        "required": [
          "kind"
        ]
      },
      "then": {
        "properties": {
          "spec": {
            "$ref": "#/definitions/flowSpec"
          }
        }
      }
    },
    {
      "if": {
        "properties": {
          "kind": {
            "const": "PullConsumer"
          }
        },
        "required": [
          "kind"
        ]
      },
      "then": {
        "properties": {
          "spec": {
            "$ref": "#/definitions/pullConsumerSpec"
          }
        }
      }
    },
    {
      "if": {
        "properties": {
          "kind": {
            "const": "PurgeStreams"
          }
        },
        "required": [
          "kind"
        ]
      },
      "then": {
        "properties": {
          "spec": {
            "$ref": "#/definitions/purgeStreamsSpec"
          }
        }
      }
    },
    {
      "if": {
        "properties": {
          "kind": {
            "const": "RecreateConsumers"
          }
        },
        "required": [
          "kind"
        ]
      },
      "then": {
        "properties": {
          "spec": {
            "$ref": "#/definitions/recreateConsumersSpec"
          }
        }
      }
    },
    {
      "if": {
        "properties": {
          "kind": {
            "const": "DeleteStreamMessages"
          }
        },
        "required": [
          "kind"
        ]
      },
      "then": {
        "properties": {
          "spec": {
            "$ref": "#/definitions/deleteMessagesSpec"
          }
        }
      }
    }
  ],
  "definitions": {
    "duration": {
      "description": "A duration such as 1m30s or 500ms.",
      "type": "string",
      "pattern": "^(\\d+(\\.\\d+)?(ns|us|µs|ms|s|m|h))+$"
    },
    "subjectInput": {
      "type": "object",
      "required": [
        "fromString"
      ],
      "properties": {
        "fromString": {
          "type": "string"
        },
        "parseAsTemplate": {
          "type": "boolean",
          "default": false
        }
      },
      "if": {
        "properties": {
          "parseAsTemplate": {
            "const": true
          }
        },
        "required": [
          "parseAsTemplate"
        ]
      },
      "then": {},
      "else": {
        "properties": {
          "fromString": {
            "minLength": 1
          }
        }
      }
    },
    "subjectPattern": {
      "anyOf": [
        {
          "type": "string",
          "minLength": 1
        },
        {
          "type": "object",
          "required": [
            "fromString"
          ],
          "properties": {
            "fromString": {
              "type": "string"
            },
            "parseAsTemplate": {
              "type": "boolean",
              "default": false
            }
          },
          "if": {
            "properties": {
              "parseAsTemplate": {
                "const": true
              }
            },
            "required": [
              "parseAsTemplate"
            ]
          },
          "then": {},
          "else": {
            "properties": {
              "fromString": {
                "pattern": "^(>|([^\\s.>*]+|\\*)(\\.([^\\s.>*]+|\\*))*(\\.>)?)$"
              }
            }
          }
        }
      ]
    },
    "headers": {
      "type": "array",
      "items": {
        "type": "object",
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
          },
          "parseKeyAsTemplate": {
            "type": "boolean",
            "default": true
          },
          "parseValueAsTemplate": {
            "type": "boolean",
            "default": true
          },
          "disabled": {
            "type": "boolean",
            "default": false
          }
        }
      }
    },
    "data": {
      "type": "object",
      "properties": {
        "fromString": {
          "type": "string"
        },
        "fromFile": {
          "type": "string"
        },
        "parseAsTemplate": {
          "type": "boolean",
          "default": true
        }
      },
      "oneOf": [
        {
          "required": [
            "fromString"
          ]
        },
        {
          "required": [
            "fromFile"
          ]
        }
      ]
    },
    "metadata": {
      "type": "object",
      "required": [
        "name"
      ],
      "properties": {
        "name": {
          "type": "string",
          "minLength": 1
        },
        "description": {
          "type": "string"
        },
        "tags": {
          "type": "array",
          "items": {
            "type": "string",
            "minLength": 1
          }
        }
      }
    },
    "publishSpec": {
      "type": "object",
      "required": [
        "subject",
        "data"
      ],
      "properties": {
        "subject": {
          "$ref": "#/definitions/subjectInput"
        },
        "count": {
          "type": "integer",
          "minimum": 1
        },
        "headers": {
          "$ref": "#/definitions/headers"
        },
        "data": {
          "$ref": "#/definitions/data"
        },
        "sleepBetweenMessages": {
          "anyOf": [
            {
              "$ref": "#/definitions/duration"
            },
            {
              "type": "string",
              "const": ""
            }
          ]
        },
        "useSystemAccount": {
          "type": "boolean",
          "default": false
        },
        "flush": {
          "type": "string",
          "enum": [
            "afterAll",
            "afterEach"
          ],
          "default": "afterEach"
        },
        "jetstream": {
          "type": "object",
          "required": [
            "enabled",
            "publishMode"
          ],
          "properties": {
            "enabled": {
              "type": "boolean"
            },
            "publishMode": {
              "type": "string",
              "enum": [
                "async",
                "sync"
              ]
            },
            "expectStream": {
              "type": "string",
              "minLength": 1
            },
            "ttl": {
              "$ref": "#/definitions/duration"
            },
            "async": {
              "type": "object",
              "properties": {
                "maxAckPending": {
                  "type": "integer",
                  "minimum": 1
                }
              }
            }
          }
        }
      }
    },
    "requestSpec": {
      "type": "object",
      "required": [
        "subject",
        "timeout",
        "data"
      ],
      "properties": {
        "subject": {
          "$ref": "#/definitions/subjectInput"
        },
        "timeout": {
          "$ref": "#/definitions/duration"
        },
        "headers": {
          "$ref": "#/definitions/headers"
        },
        "data": {
          "$ref": "#/definitions/data"
        },
        "useSystemAccount": {
          "type": "boolean",
          "default": false
        }
      }
    },
    "subscribeSpec": {
      "type": "object",
      "required": [
        "subject"
      ],
      "properties": {
        "subject": {
          "$ref": "#/definitions/subjectPattern"
        },
        "queue": {
          "type": "string"
        },
        "maxMessages": {
          "type": "integer"
        },
        "useSystemAccount": {
          "type": "boolean",
          "default": false
        }
      }
    },
    "replySpec": {
      "type": "object",
      "required": [
        "subject",
        "response"
      ],
      "properties": {
        "subject": {
          "$ref": "#/definitions/subjectPattern"
        },
        "queue": {
          "type": "string"
        },
        "response": {
          "type": "object",
          "required": [
            "data"
          ],
          "properties": {
            "headers": {
              "$ref": "#/definitions/headers"
            },
            "data": {
              "$ref": "#/definitions/data"
            }
          }
        },
        "useSystemAccount": {
          "type": "boolean",
          "default": false
        }
      }
    },
    "pullConsumerSpec": {
      "type": "object",
      "required": [
        "stream",
        "type"
      ],
      "properties": {
        "stream": {
          "type": "string"
        },
        "type": {
          "type": "string",
          "const": "Ephemeral"
        },
        "filterSubjects": {
          "type": "array",
          "items": {
            "$ref": "#/definitions/subjectInput"
          }
        },
        "maxBatch": {
          "type": "integer",
          "minimum": 1,
          "default": 100
        },
        "maxWaiting": {
          "type": "integer",
          "minimum": 1
        },
        "maxAckPending": {
          "type": "integer",
          "minimum": 1
        },
        "maxExpires": {
          "$ref": "#/definitions/duration",
          "default": "5s"
        },
        "ackWait": {
          "$ref": "#/definitions/duration"
        },
        "ackPolicy": {
          "type": "string",
          "enum": [
            "Explicit",
            "None",
            "All"
          ],
          "default": "Explicit"
        },
        "useSystemAccount": {
          "type": "boolean",
          "default": false
        }
      }
    },
    "purgeStreamsSpec": {
      "type": "object",
      "properties": {
        "stream": {
          "type": "string"
        },
        "streams": {
          "type": "array",
          "minItems": 1,
          "items": {
            "type": "string"
          }
        },
        "streamPattern": {
          "type": "string"
        },
        "timeoutPerStream": {
          "$ref": "#/definitions/duration"
        },
        "timeout": {
          "$ref": "#/definitions/duration"
        },
        "continueOnError": {
          "type": "boolean",
          "default": false
        },
        "useSystemAccount": {
          "type": "boolean",
          "default": false
        }
      },
      "oneOf": [
        {
          "required": [
            "stream"
          ]
        },
        {
          "required": [
            "streams"
          ]
        },
        {
          "required": [
            "streamPattern"
          ]
        }
      ]
    },
    "recreateConsumersSpec": {
      "type": "object",
      "required": [
        "stream"
      ],
      "properties": {
        "stream": {
          "type": "string"
        },
        "consumer": {
          "type": "string"
        },
        "consumers": {
          "type": "array",
          "minItems": 1,
          "items": {
            "type": "string",
            "minLength": 1
          }
        },
        "consumerRegex": {
          "type": "string",
          "minLength": 1
        },
        "allConsumers": {
          "type": "boolean",
          "const": true
        },
        "timeoutPerConsumer": {
          "$ref": "#/definitions/duration"
        },
        "timeout": {
          "$ref": "#/definitions/duration"
        },
        "continueOnError": {
          "type": "boolean",
          "default": false
        },
        "useSystemAccount": {
          "type": "boolean",
          "default": false
        }
      },
      "oneOf": [
        {
          "required": [
            "consumer"
          ]
        },
        {
          "required": [
            "consumers"
          ]
        },
        {
          "required": [
            "consumerRegex"
          ]
        },
        {
          "required": [
            "allConsumers"
          ]
        }
      ]
    },
    "deleteMessagesSpec": {
      "type": "object",
      "required": [
        "stream"
      ],
      "properties": {
        "stream": {
          "type": "string"
        },
        "sequence": {
          "type": "integer",
          "minimum": 1
        },
        "sequences": {
          "type": "array",
          "minItems": 1,
          "items": {
            "type": "integer",
            "minimum": 1
          }
        },
        "lastWithSubject": {
          "$ref": "#/definitions/subjectInput"
        },
        "secureDelete": {
          "type": "boolean",
          "default": false
        },
        "timeout": {
          "$ref": "#/definitions/duration"
        },
        "useSystemAccount": {
          "type": "boolean",
          "default": false
        }
      },
      "oneOf": [
        {
          "required": [
            "sequence"
          ]
        },
        {
          "required": [
            "sequences"
          ]
        },
        {
          "required": [
            "lastWithSubject"
          ]
        }
      ]
    },
    "refSpec": {
      "type": "object",
      "required": [
        "path"
      ],
      "properties": {
        "path": {
          "type": "string",
          "pattern": "^.+\\.ya?ml$"
        }
      }
    },
    "flowStep": {
      "type": "object",
      "required": [
        "name",
        "kind",
        "spec"
      ],
      "properties": {
        "name": {
          "type": "string",
          "pattern": "^[a-z0-9_-]+$"
        },
        "description": {
          "type": "string"
        },
        "kind": {
          "type": "string",
          "enum": [
            "Publish",
            "Subscribe",
            "Request",
            "Reply",
            "PullConsumer",
            "Ref",
            "PurgeStreams",
            "RecreateConsumers",
            "DeleteStreamMessages"
          ]
        },
        "spec": {
          "type": "object"
        },
        "onError": {
          "type": "string",
          "enum": [
            "stop",
            "continue"
          ]
        },
        "onSuccess": {
          "type": "array",
          "items": {
            "type": "string"
          }
        },
        "onFailure": {
          "type": "array",
          "items": {
            "type": "string"
          }
        },
        "useSystemAccount": {
          "type": "boolean",
          "default": false
        }
      },
      "allOf": [
        {
          "if": {
            "properties": {
              "kind": {
                "const": "Publish"
              }
            },
            "required": [
              "kind"
            ]
          },
          "then": {
            "properties": {
              "spec": {
                "$ref": "#/definitions/publishSpec"
              }
            }
          }
        },
        {
          "if": {
            "properties": {
              "kind": {
                "const": "Subscribe"
              }
            },
            "required": [
              "kind"
            ]
          },
          "then": {
            "properties": {
              "spec": {
                "$ref": "#/definitions/subscribeSpec"
              }
            }
          }
        },
        {
          "if": {
            "properties": {
              "kind": {
                "const": "Request"
              }
            },
            "required": [
              "kind"
            ]
          },
          "then": {
            "properties": {
              "spec": {
                "$ref": "#/definitions/requestSpec"
              }
            }
          }
        },
        {
          "if": {
            "properties": {
              "kind": {
                "const": "Reply"
              }
            },
            "required": [
              "kind"
            ]
          },
          "then": {
            "properties": {
              "spec": {
                "$ref": "#/definitions/replySpec"
              }
            }
          }
        },
        {
          "if": {
            "properties": {
              "kind": {
                "const": "PullConsumer"
              }
            },
            "required": [
              "kind"
            ]
          },
          "then": {
            "properties": {
              "spec": {
                "$ref": "#/definitions/pullConsumerSpec"
              }
            }
          }
        },
        {
          "if": {
            "properties": {
              "kind": {
                "const": "PurgeStreams"
              }
            },
            "required": [
              "kind"
            ]
          },
          "then": {
            "properties": {
              "spec": {
                "$ref": "#/definitions/purgeStreamsSpec"
              }
            }
          }
        },
        {
          "if": {
            "properties": {
              "kind": {
                "const": "RecreateConsumers"
              }
            },
            "required": [
              "kind"
            ]
          },
          "then": {
            "properties": {
              "spec": {
                "$ref": "#/definitions/recreateConsumersSpec"
              }
            }
          }
        },
        {
          "if": {
            "properties": {
              "kind": {
                "const": "DeleteStreamMessages"
              }
            },
            "required": [
              "kind"
            ]
          },
          "then": {
            "properties": {
              "spec": {
                "$ref": "#/definitions/deleteMessagesSpec"
              }
            }
          }
        },
        {
          "if": {
            "properties": {
              "kind": {
                "const": "Ref"
              }
            },
            "required": [
              "kind"
            ]
          },
          "then": {
            "properties": {
              "spec": {
                "$ref": "#/definitions/refSpec"
              }
            }
          }
        }
      ]
    },
    "flowSpec": {
      "type": "object",
      "required": [
        "steps"
      ],
      "properties": {
        "steps": {
          "type": "array",
          "items": {
            "$ref": "#/definitions/flowStep"
          }
        },
        "globals": {
          "type": "object",
          "additionalProperties": {
            "type": [
              "string",
              "integer",
              "number",
              "boolean"
            ]
          }
        }
      }
    }
  }
})json";

}  // namespace zorv::testingclient
