#pragma once

// What the page may be granted, decided once for every backend: each maps its engine's request
// to a PermissionKind and tells whether it comes from the page's own origin.
namespace ombrevo::shell {

enum class PermissionKind { kCamera, kMicrophone, kOther };

// Camera and microphone (either, or both at once) for the page's own origin only; every other
// permission, and any permission for another origin, denied.
constexpr bool allow_permission(bool from_page_origin, PermissionKind kind) {
  return from_page_origin &&
         (kind == PermissionKind::kCamera || kind == PermissionKind::kMicrophone);
}

}  // namespace ombrevo::shell
