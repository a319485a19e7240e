#pragma once
// The bits of the options' bit sets and the text slots that code tests by number, named; each name
// keeps the number it stands for.
#include <cstdint>

// BehaviourOptions
inline constexpr std::uint16_t kBehaviourHoldOwnThreads /* bit 0 */ = 1u << 0;
inline constexpr std::uint16_t kBehaviourKeepMainThreadRunning /* bit 1 */ = 1u << 1;
inline constexpr std::uint16_t kBehaviourHoldForeignThreads /* bit 2 */ = 1u << 2;
inline constexpr std::uint16_t kBehaviourHoldThreads /* bits 0-2 */ =
    kBehaviourHoldOwnThreads | kBehaviourKeepMainThreadRunning | kBehaviourHoldForeignThreads;
inline constexpr std::uint16_t kBehaviourMainModuleOptions /* bit 3 */ = 1u << 3;
inline constexpr std::uint16_t kBehaviourRunLibraryHandling /* bit 7 */ = 1u << 7;

// LogOptions
inline constexpr std::uint8_t kLogOptionsModulesAndProcesses /* bit 4 */ = 1u << 4;
inline constexpr std::uint8_t kLogOptionsListing /* bit 5 */ = 1u << 5;

// SendOptions
inline constexpr std::uint16_t kSendOptionsProgress /* bit 0 */ = 1u << 0;
inline constexpr std::uint16_t kSendOptionsScreenshot /* bit 4 */ = 1u << 4;
inline constexpr std::uint16_t kSendOptionsActiveWindowOnly /* bit 5 */ = 1u << 5;

// StackOptions
inline constexpr std::uint8_t kStackOptionsOwnThreads /* bit 2 */ = 1u << 2;
inline constexpr std::uint8_t kStackOptionsForeignThreads /* bit 3 */ = 1u << 3;
inline constexpr std::uint8_t kStackOptionsDefault /* 0x0F */ = 0x0F;

// ReportItems
inline constexpr int kReportItemCustomSection /* bit 47 */ = 47;

// Text slots
inline constexpr int kText91CustomSection = 91;
inline constexpr int kText154MultiFreeLeak = 154;
inline constexpr int kText155OverrunLeak = 155;
inline constexpr int kText156FrozenApplication = 156;
