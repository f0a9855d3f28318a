// Choices kept between starts of the program, where the platform keeps
// such settings (wxConfig: the registry on Windows, ~/.config on Linux).
// The working page itself always starts as it is made; only choices beyond
// it, and where the dialogs open, come back.
#pragma once

#include <functional>
#include <string>

// Keys of the remembered choices.
inline constexpr const char* kLastFolderKey = "LastFolder";
inline constexpr const char* kDictionaryKey = "Dictionary";
inline constexpr const char* kAddedDictionariesKey = "AddedDictionaries";
inline constexpr const char* kWordsFileKey = "WordsFile";
inline constexpr const char* kColumnsKey = "Columns";
inline constexpr const char* kEngineKey = "Engine";
// The Counts and Concordance pages' fields, as their last work used them.
inline constexpr const char* kCountColumnsKey = "CountColumns";
inline constexpr const char* kCountSkipKey = "CountSkip";
inline constexpr const char* kCountPerFileKey = "CountPerFile";
inline constexpr const char* kCountStatisticsKey = "CountStatistics";
inline constexpr const char* kFindPatternKey = "FindPattern";
inline constexpr const char* kFindContextKey = "FindContext";
inline constexpr const char* kFindTagsKey = "FindTags";
// The Collocates and Keywords pages' fields.
inline constexpr const char* kCollocateNodeKey = "CollocateNode";
inline constexpr const char* kCollocateWindowKey = "CollocateWindow";
inline constexpr const char* kCollocateMinKey = "CollocateMin";
inline constexpr const char* kCollocateColumnsKey = "CollocateColumns";
inline constexpr const char* kCollocateSkipKey = "CollocateSkip";
inline constexpr const char* kKeywordReferenceKey = "KeywordReference";
inline constexpr const char* kKeywordColumnsKey = "KeywordColumns";
inline constexpr const char* kKeywordSkipKey = "KeywordSkip";
inline constexpr const char* kKeywordMinKey = "KeywordMin";

// The value kept under `key` (UTF-8), "" when none.
std::string remembered(const char* key);
// Keeps `value` (UTF-8) under `key`; "" forgets it. Never throws and never
// shows a box: a setting that cannot be kept is only not there at the next
// start, and the first such failure of the program is handed to `show`
// (see on_unsaved_settings).
void remember(const char* key, const std::string& value);
// Where the first failure to save a setting is told, as one status line
// "Settings could not be saved: ...".
void on_unsaved_settings(std::function<void(const std::string& message)> show);
