#pragma once
// The program's dialog templates and strings as one portable table: the Qt
// backend lays windows out from it, the Win32 backend builds in-memory
// DLGTEMPLATEs from it. Positions and sizes are dialog units; styles carry
// their Win32 values under names of our own.

#include <cstdint>
#include <span>

namespace kq308::res {

namespace style {
inline constexpr std::uint32_t kWsPopup = 0x80000000u;
inline constexpr std::uint32_t kWsChild = 0x40000000u;
inline constexpr std::uint32_t kWsVisible = 0x10000000u;
inline constexpr std::uint32_t kWsDisabled = 0x08000000u;
inline constexpr std::uint32_t kWsCaption = 0x00C00000u;
inline constexpr std::uint32_t kWsBorder = 0x00800000u;
inline constexpr std::uint32_t kWsSysMenu = 0x00080000u;
inline constexpr std::uint32_t kWsGroup = 0x00020000u;
inline constexpr std::uint32_t kWsTabStop = 0x00010000u;
inline constexpr std::uint32_t kWsExAppWindow = 0x00040000u;
inline constexpr std::uint32_t kDsSetFont = 0x00000040u;
inline constexpr std::uint32_t kDsModalFrame = 0x00000080u;
inline constexpr std::uint32_t kBsPushButton = 0x00000000u;
inline constexpr std::uint32_t kBsDefPushButton = 0x00000001u;
inline constexpr std::uint32_t kSsLeft = 0x00000000u;
inline constexpr std::uint32_t kSsCenter = 0x00000001u;
inline constexpr std::uint32_t kSsIcon = 0x00000003u;
inline constexpr std::uint32_t kSsTypeMask = 0x0000001Fu;
inline constexpr std::uint32_t kSsNoPrefix = 0x00000080u;
inline constexpr std::uint32_t kSsCenterImage = 0x00000200u;
inline constexpr std::uint32_t kSsSunken = 0x00001000u;
inline constexpr std::uint32_t kEsAutoHScroll = 0x00000080u;
}  // namespace style

// Window class names as Win32 registers them.
inline constexpr const char* kClassButton = "button";
inline constexpr const char* kClassEdit = "edit";
inline constexpr const char* kClassStatic = "static";
inline constexpr const char* kClassProgress = "msctls_progress32";

struct DialogItemTemplate {
    int id;                 // -1 (IDC_STATIC) for labels without one
    const char* className;  // kClass...
    const char* text;       // UTF-8 (ASCII here); empty for none
    int textResourceId;     // non-zero: the text is this resource (SS_ICON: icon id)
    short x, y, cx, cy;     // dialog units
    std::uint32_t style;    // includes kWsChild
    std::uint32_t exStyle;
};

struct DialogTemplate {
    int id;
    const char* caption;
    short x, y, cx, cy;  // dialog units
    std::uint32_t style;
    std::uint32_t exStyle;
    int pointSize;
    int weight;
    bool italic;
    int charset;
    // Face name for Windows, then a Linux (fontconfig) face of similar metrics.
    const char* faceName;
    const char* linuxFaceName;
    std::span<const DialogItemTemplate> items;  // template order = tab order
};

// Null when there is no such template / string.
const DialogTemplate* FindDialogTemplate(int id);
const char* FindString(int id);

// Icon resources: the sizes for which an image exists, as
// res/icons/icon<id>-<size>.png (and, in the Qt build, ":/res/icon<id>-<size>.png").
inline constexpr int kIconSizes[] = {16, 32, 48, 256};

}  // namespace kq308::res
