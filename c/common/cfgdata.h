// Configuration-register data: reads a device's .cfgdata file into registers,
// settings and named values, programs them from numbers or value names with
// the reprogramming checks, raises the file's CMSG diagnostics for value
// combinations, and splits the tokens of a "#pragma config" line.
#pragma once

#include <cstdint>
#include <cstdio>

#include "hash.h"
#include "vector.h"

struct ConfigSetting;

// Register states (cr_state): 2 not programmed, 1 programmed.
enum : uint32_t { CFG_REG_PROGRAMMED = 1, CFG_REG_UNPROGRAMMED = 2 };
// Setting states (cs_state): 0 chosen by a value record, 1 by a number, 2 not chosen.
enum : uint32_t { CFG_BY_VALUE = 0, CFG_BY_NUMBER = 1, CFG_NOT_CHOSEN = 2 };

struct ConfigRegister {
    uint64_t cr_address;
    uint64_t cr_mask;
    uint64_t cr_default;
    uint64_t cr_value;
    HashTable* cr_settingTable;  // name -> ConfigSetting, made at the first setting
    Vector* cr_settings;         // ConfigSetting*, file order
    uint32_t cr_state;
    Vector* cr_names;  // interned names, or null
    const char* cr_usedName;
    uint8_t cr_mark;
};

struct ConfigValue {
    Vector* cv_names;
    const char* cv_usedName;
    const char* cv_description;
    uint64_t cv_value;  // in register bit positions
    uint8_t cv_mark;
    ConfigSetting* cv_setting;
};

struct ConfigSetting {
    Vector* cs_names;
    const char* cs_usedName;
    const char* cs_description;
    uint64_t cs_mask;
    HashTable* cs_valueTable;  // name -> ConfigValue
    Vector* cs_values;         // ConfigValue*, file order
    uint8_t cs_mark;
    uint32_t cs_state;
    ConfigRegister* cs_register;
    const ConfigValue* cs_choiceValue;  // state 0
    uint64_t cs_choiceBits;             // state 1: the number in field position
};

struct ConfigMsg {
    uint32_t cm_msgno;
    Vector* cm_settings;  // ConfigSetting*
    Vector* cm_values;    // ConfigValue*, the value each setting must hold
    uint8_t cm_raised;
};

// ---- loading and iteration ------------------------------------------------
// Frees the database and names the file the next lookup reads (null: none).
void cfg_free(const char* filename);
// Frees the database and forgets every setting: a fresh module (tests).
void cfg_reset();
void cfg_disable();
int cfg_isEnabled();
int cfg_isReady();
uint32_t cfg_num_regs();
void cfg_load();
ConfigRegister* cfg_nextRegister();
void cfg_sortRegisters();
// Reads the records of an open data file (cfg_free names the file first).
void cfg_readData(FILE* f);
const char* cfg_fileName();
Vector* cfg_messages();  // the accepted ConfigMsg records

// ---- queries ----------------------------------------------------------------
ConfigRegister* cfg_findRegister(const char* name);
ConfigRegister* cfg_findRegisterAt(uint64_t address);
ConfigSetting* cfg_findSetting(const char* name);
uint32_t cfg_registerSettingCount(const ConfigRegister* reg);
Vector* cfg_register_settings(const ConfigRegister* reg);
uint32_t cfg_settingValueCount(const ConfigSetting* setting);
uint64_t cfg_settingShift(const ConfigSetting* setting);
uint64_t cfg_settingShiftDown(const ConfigSetting* setting, uint64_t bits);
const char* cfg_register_name(const ConfigRegister* reg);
const char* cfg_get_setting_name(const ConfigSetting* setting);
const char* cfg_get_value_name(const ConfigValue* value);
int cfg_parseNumber(const char* text, uint64_t* out);

// ---- programming ------------------------------------------------------------
int cfg_setRegisterValue(ConfigRegister* reg, uint64_t value);
int cfg_programValue(ConfigRegister* reg, const char* text);
ConfigSetting* cfg_setSetting(const char* name, const char* text);
int cfg_selectValueName(ConfigSetting* setting, const char* name);
int cfg_selectValueBits(ConfigSetting* setting, uint64_t bits);
int do_cmsgs(ConfigSetting* setting, int kind, const ConfigValue* value, uint64_t bits);
void cfg_setIgnoreCmsgs(int flag);

// The callback gets each name = value pair of a "#pragma config" line,
// with the caller's `context` (the record its handling needs).
typedef void (*cfg_pragma_fn)(void* context, const char* name, const char* value);
void cfg_parse_pragma(Vector* tokens, cfg_pragma_fn callback, void* context);
