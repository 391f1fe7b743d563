// Error kinds of the UI-settings stores; handlers map them to statuses.
#pragma once

namespace zorv::uisettings {

// "key is required", "key is not valid".
inline constexpr char kValidationKind[] = "validation";
// "key not found".
inline constexpr char kKeyNotFoundKind[] = "key_not_found";
// "view state not found".
inline constexpr char kViewStateNotFoundKind[] = "view_state_not_found";
// A stored view state that cannot be decoded.
inline constexpr char kUndecodableKind[] = "undecodable";
// "connection id is not valid".
inline constexpr char kInvalidConnectionKind[] = "invalid_connection_id";

}  // namespace zorv::uisettings
