// Private to the localisation modules (ui/localization.cpp, ui/translation.cpp,
// ui/textformat.cpp): the tables that localizationInit creates and the current language name.
#pragma once

// Creates the text table, the two callback tables and the tables of warned names and formats,
// emptying any that exist: 0, -3 (text or callback table), -5 (a warned table).
int TranslationCreateTables();
void TranslationFreeTables();
// The table of formats already reported as not fitting their arguments: 0 or -1.
int TextFormatCreateTable();
void TextFormatFreeTable();
// The current language name (at most 63 characters are kept).
void LocalizationSetLanguageName(const char* name);
