// The rows of the hidden settings dialog: the advanced options without a
// control on the settings pages, as name/value texts.  What the user types
// is read back leniently (an unreadable value falls back to the option's
// default) and clamped to what the option's readers handle.
#pragma once

#include <string>
#include <vector>

namespace Meterix {

class THidden;

enum class THiddenRowKind { Boolean, Integer, Text };

struct THiddenRow {
  const char* Name;  // the English key of the translated name
  THiddenRowKind Kind;
  std::string Value;
};

// The nine rows, in the dialog's order, with the options' values.
std::vector<THiddenRow> LoadHiddenRows(const THidden& Hidden);
// Whether row Index's text differs from the option's default, read as
// write-back reads it.
bool HiddenRowChanged(size_t Index, const std::string& Text);
// Raises EParserError (the reason's text) when the row refuses Text: the
// custom LAN ranges must parse, the web search address must be a web
// address (or nothing), the number of decimals must be 0 to 3.
void CheckHiddenRow(size_t Index, const std::string& Text);
// Writes every row back into the options.
void StoreHiddenRows(const std::vector<THiddenRow>& Rows, THidden& Hidden);

// The run-time texts of a Boolean as the rows keep them and read them
// back; the dialog shows them translated.
inline constexpr const char* TrueText = "True";
inline constexpr const char* FalseText = "False";
// "True"/"False" in any case or a whole number (0 false); Default otherwise.
bool ReadBoolean(const std::string& Text, bool Default);
// A whole decimal number in the 32-bit range; Default otherwise.
int ReadInteger(const std::string& Text, int Default);

}  // namespace Meterix
