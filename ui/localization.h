// Localisation services that other folders call: the current language and locale.
#pragma once

// The current language's name ("english", ...), or null while no locale is loaded.
const char* localizationGetLanguageName();
// The current locale's code ("en_US", ...), or null while no locale is loaded.
const char* localizationGetLocaleCode();
