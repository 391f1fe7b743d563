#pragma once

// The packaged configuration of Zorv: identity, first window, page origin and
// every outside address the shell calls. Addresses use the reserved domain
// zorv.example until the project has its own.
namespace zorv::config {

inline constexpr char kProductName[] = "Zorv";
inline constexpr char kVersion[] = "1.4.2";
inline constexpr char kDescription[] = "The NATS GUI client";
inline constexpr char kIdentifier[] = "app.zorv.desktop";
inline constexpr char kBackendProgram[] = "zorv-backend";

inline constexpr char kMainWindowLabel[] = "main";
inline constexpr char kMainWindowTitle[] = "Zorv";
inline constexpr char kMainWindowUrl[] = "index.html";
inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 900;
inline constexpr int kWindowMinWidth = 10;
inline constexpr int kWindowMinHeight = 10;

// The page origin: the web UI is served from this custom scheme.
inline constexpr char kScheme[] = "zorv";
inline constexpr char kOrigin[] = "zorv://localhost";

// The update service: GET <endpoint>?target=…&arch=…&current_version=…
inline constexpr char kUpdateEndpoint[] = "https://updates.zorv.example/update_check";
// Base64 text of a minisign public-key file; update files must be signed with
// its secret half, which is kept outside the repository.
inline constexpr char kUpdatePublicKey[] =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMEYyRDI1QUFCN0ZDQzgwQgpSV1FMeVB5M3FpVXRE"
    "NWFFbElHL0xqcGJYTGc1akJrc2NxdmpOcDhxa3NmV240M0lGaFFNSk1QWgo=";
inline constexpr char kUpdateTarget[] = "linux";
inline constexpr char kUpdateArch[] = "x86_64";

}  // namespace zorv::config
