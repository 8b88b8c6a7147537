#pragma once
// The application's fixed information, in one place: the application base sets its members from
// these, and the lower libraries (the alert database records the version) read the same texts.
#include "framework/statictables.h"

namespace appinfo {

inline constexpr char kAlias[] = "augr";
inline constexpr char kVersion[] = "1.00.0042";
// Oldest front end that can drive this version; reported by the version command.
inline constexpr char kMinVersion[] = "2.02.0081";
inline constexpr char kShortName[] = "Augurons";
// Former short name, kept for the per-user application data folder.
inline constexpr char kOldShortName[] = "Augurons";
inline constexpr const char* kType = framework::kAppTypeBuilder;
inline constexpr char kUserGuideFileName[] = "AuguronsBuilderGuide.pdf";
// First year, "-", last year of the maker's notice.
inline constexpr char kCopyright[] = "2015-2025";
// Marker file of an application that is not a builder, and of builders.
inline constexpr char kDefaultFinishedFile[] = "finished.tmp";
inline constexpr const char* kFinishedFile = framework::kBuilderFinishedFile;
// Version of the builder framework, set by the builder base.
inline constexpr char kFrameworkVersion[] = "1.0.0.0";

// The maker, as the log file's header block names it; the current year follows the line.
inline constexpr char kMakerLine[] = "Harbrell Software, Copyright (c) ";
inline constexpr char kMakerWebAddress[] = "www.harbrell.example";

}  // namespace appinfo
