// The web passwords as a pseudo configuration file for the menu editor: two keys
// filled from the controller settings, written back by SavePasswords.
#pragma once

#include "config/config_file.h"

constexpr const char* kAdministratorPasswordKey = "Administrator Password";  // webPassword2
constexpr const char* kUserPasswordKey = "User Password";                    // webPassword1
constexpr int kWebPasswordLength = 31;  // characters of a 32-byte field

// Fills the list (ft_miscData) from the settings record. 0, or -1 when it is absent.
int GetPasswords(ConfigParamList* list);
// Copies each changed password back and asks main to save the settings. The count of
// passwords changed, or -1 (nothing changed) when one is too long or the record is absent.
int SavePasswords(ConfigParamList* list);
