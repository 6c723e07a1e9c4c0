// CONFIG items are checked against the device's configuration data as they
// are read; the words themselves are made once the whole source is known,
// because defaults depend on whether any word was programmed at all.
#include "cfgword.h"

#include <strings.h>

#include "alert.h"
#include "cfgdata.h"
#include "device.h"
#include "expr.h"
#include "node.h"
#include "parse.h"
#include "srcpos.h"
#include "strcache.h"
#include "sym.h"


namespace {

// CONFIG items change two stores: the register values in the configuration data, and the register
// states, control values and specified flags in cx.cfg. Both entry points look the name up first,
// then program a setting, a whole register or a control word. cfg_make_psects later walks the
// sorted registers, and emit_unit decides from the stored state whether a word is written and with
// which comments. It has to run after the last CONFIG item, since an item near the end of the
// source can still turn defaults on for every configuration word.
struct ControlWord {
    const char* name;
    bool three_way;  // always/auto/off, else on/off
};
// Indexed by CfgControl, so the rows must keep the order of that enum: the row number found by
// name is also the index into cx.cfg.control.
constexpr ControlWord kControls[CFG_CONTROLS] = {
    {"default_configs", true}, {"default_idlocs", true}, {"pad_punits", false},
    {"apply_mask", false},     {"ignore_cmsgs", false},
};

enum WhatKind { WHAT_SETTING, WHAT_REGISTER, WHAT_CONTROL, WHAT_UNKNOWN };

struct What {
    WhatKind kind = WHAT_UNKNOWN;
    ConfigSetting* setting = nullptr;
    ConfigRegister* reg = nullptr;
    int control = -1;
};

// Runs as soon as a setting or register name is found, before its value is checked. The flags set
// here are what the "auto" form of the two default controls depends on.
void mark_specified(AsmCtx& cx, const ConfigRegister* r) {
    if (chip_in_config(cx.dev, r->cr_address)) cx.cfg.configs_specified = true;
    else if (chip_in_idloc(cx.dev, r->cr_address)) cx.cfg.idlocs_specified = true;
}

// Searches settings first, then registers, then control words, so an earlier kind hides a later
// one of the same name. Without ready configuration data the control words can still be set, and
// any other name comes back as WHAT_UNKNOWN.
What cfg_lookup_what(AsmCtx& cx, const char* what) {
    What w;
    if (cfg_isReady()) {
        if ((w.setting = cfg_findSetting(what))) {
            w.kind = WHAT_SETTING;
            mark_specified(cx, w.setting->cs_register);
            return w;
        }
        if ((w.reg = cfg_findRegister(what))) {
            w.kind = WHAT_REGISTER;
            mark_specified(cx, w.reg);
            return w;
        }
    }
    for (int i = 0; i < CFG_CONTROLS; ++i)
        if (strcasecmp(what, kControls[i].name) == 0) {
            w.kind = WHAT_CONTROL;
            w.control = i;
            return w;
        }
    return w;
}

void unknown(const char* what, const char* with) {
    alert_raise(1363 /* "unknown configuration setting/register (%s = %s) used" */, what, with);
}

const char* hex(uint64_t n) { return cache_sprintf("0x%llX", static_cast<unsigned long long>(n)); }

void comment(NodeState& nodes, const char* text) { add_comment(nodes, cache_string(text)); }

// The psect of a configuration word or ID location, made on first use.
asm_sym* word_psect(AsmCtx& cx, bool idloc) {
    asm_sym* p = sym_enter(cx, idloc ? "idloc" : "config", SYM_PSECTKIND);
    // SF_ABS doubles as the mark that the psect is already set up, so a second word of the same
    // kind skips the flags, space and class.
    if (!(p->s_flags & SF_ABS)) {
        p->s_flags |= SF_ABS | SF_OVRLD | SF_GLOBAL;
        p->s_psect.p_noexec = 1;
        p->s_psect.p_delta = 2;
        p->s_psect.p_space = idloc ? 5 : 4;
        asm_sym* cls = sym_enter(cx, idloc ? "IDLOC" : "CONFIG", SYM_CLASSKIND);
        cls->s_flags |= SF_CLASS;
        p->s_psect.p_class = cls;
    }
    return p;
}

// The address must lie in ID-location or configuration memory; anything else is a fatal internal
// error. The word becomes an ORG node with the address, followed by a data node with the value.
void write_config_word(AsmCtx& cx, uint64_t address, uint64_t value, bool apply) {
    const bool idloc = chip_in_idloc(cx.dev, address);
    if (!idloc && !chip_in_config(cx.dev, address))
        alert_fatal(4 /* "QVT has encountered an internal error and must quit; contact Korvel support with details" */);
    // The current psect is swapped just for these two nodes and put back at the end, so the
    // caller's psect is unchanged.
    asm_sym* saved = cx.sym.cur_psect;
    cx.sym.cur_psect = word_psect(cx, idloc);
    asm_node* org = stmt_node(cx, 327);
    org->op_value = address;
    org->op_arg1 = {ARG_LITERAL, expr_const(int64_t(address))};
    asm_node* data = stmt_node(cx, 261, 2);
    // Cuts the value to the instruction word: with a mask of 16383, 0xFFFF becomes 0x3FFF; with
    // 4095 it becomes 0x0FFF.
    if (apply) value &= insn_word_mask(cx.dev);
    data->op_data = new asm_data{nullptr, expr_const(int64_t(value))};
    cx.sym.cur_psect = saved;
}

void setting_comments(NodeState& nodes, const ConfigRegister* c) {
    Vector* settings = cfg_register_settings(c);
    for (uint32_t i = 0; settings && i < vec_size(settings); ++i) {
        const auto* s = static_cast<const ConfigSetting*>(vec_elementAt(settings, i));
        comment(nodes, cache_sprintf(";\t%s", s->cs_description ? s->cs_description : ""));
        const char* name = cfg_get_setting_name(s);
        // cs_state tells how the setting got its value: by a named choice, by a number, or not at
        // all. In the last case the number shown is the setting's own field, cut out of the
        // register value with cs_mask.
        switch (s->cs_state) {
        case CFG_BY_VALUE:
            comment(nodes, cache_sprintf(";\t%s = %s, %s", name, cfg_get_value_name(s->cs_choiceValue),
                                  s->cs_choiceValue->cv_description ? s->cs_choiceValue->cv_description : ""));
            break;
        case CFG_BY_NUMBER:
            comment(nodes, cache_sprintf(";\t%s = 0x%lX, user specified literal", name,
                                  static_cast<unsigned long>(s->cs_choiceBits)));
            break;
        default:
            comment(nodes, cache_sprintf(";\t%s = 0x%lX, unprogrammed default", name,
                                  static_cast<unsigned long>(cfg_settingShiftDown(s, c->cr_value & s->cs_mask))));
            break;
        }
    }
}

// Control value 2 (always) wants defaults unconditionally, 1 (auto) wants them once some word of
// the same memory was specified, and 0 (off) never. Configuration words and ID locations are
// judged apart, so programming a configuration word does not bring in default ID locations.
bool defaults_wanted(AsmCtx& cx, uint64_t address) {
    const auto wanted = [](uint32_t control, bool specified) { return control == 2 || (control == 1 && specified); };
    const bool d1 = chip_in_config(cx.dev, address) && wanted(cx.cfg.control[CFG_DEFAULT_CONFIGS], cx.cfg.configs_specified);
    const bool d2 = chip_in_idloc(cx.dev, address) && wanted(cx.cfg.control[CFG_DEFAULT_IDLOCS], cx.cfg.idlocs_specified);
    return d1 || d2;
}

// One register's unit (in this assembler: the register alone). Answers
// whether the register found at the address was another than r, so that the
// caller's iteration skips it.
bool emit_unit(AsmCtx& cx, const ConfigRegister* r) {
    // With all three constants at 1 the unit is the register's own address, and both loops below
    // run once: for 0x8007, a takes just the value 0x8007.
    constexpr uint64_t kDelta = 1, kPerUnit = 1, kAlign = 1;
    const uint64_t unit = r->cr_address / kAlign * kAlign;
    bool other_done = false;
    // Found in a pass of its own, because one programmed register makes the whole unit count as
    // programmed, whatever its position in it.
    bool any_programmed = false;
    for (uint64_t a = unit; a < unit + kDelta * kPerUnit; a += kDelta)
        if (const ConfigRegister* c = cfg_findRegisterAt(a); c && cfg_reg_state(cx, c) != CFG_STATE_UNSPECIFIED)
            any_programmed = true;
    for (uint64_t a = unit; a < unit + kDelta * kPerUnit; a += kDelta) {
        const bool defaults = defaults_wanted(cx, a);
        // Leaves no trace in the output, not even a comment, when nothing in the unit was
        // programmed and no defaults are wanted for this address.
        if (!any_programmed && !defaults) continue;
        const ConfigRegister* c = cfg_findRegisterAt(a);
        if (!c) {
            if (cx.cfg.control[CFG_PAD_PUNITS]) comment(cx.node, "; Padding undefined space");
            continue;
        }
        const char* name = cfg_register_name(c);
        comment(cx.node, cache_sprintf(";Config register %s%s@ 0x%lX", name ? name : "", name && *name ? " " : "",
                              static_cast<unsigned long>(c->cr_address)));
        switch (cfg_reg_state(cx, c)) {
        case CFG_STATE_UNSPECIFIED:
            // The missing-setting warning is limited to registers that have settings; one without
            // them takes its default silently.
            if (cfg_registerSettingCount(c))
                alert_raise(1311 /* "missing configuration setting for config word 0x%X; using default" */,
                            unsigned(c->cr_address));
            if (!defaults && !cx.cfg.control[CFG_PAD_PUNITS]) {
                comment(cx.node, ";\tunspecified, skipping");
                continue;
            }
            comment(cx.node, ";\tunspecified, using default values");
            setting_comments(cx.node, c);
            break;
        case CFG_STATE_LITERAL: comment(cx.node, ";\tusing specified literal value"); break;
        default: setting_comments(cx.node, c); break;
        }
        write_config_word(cx, c->cr_address, c->cr_value, cx.cfg.control[CFG_APPLY_MASK] != 0);
        if (c != r) other_done = true;
    }
    return other_done;
}

}  // namespace

uint32_t cfg_reg_state(AsmCtx& cx, const ConfigRegister* reg) {
    // Uses find and not operator[], which would insert 0 for an absent register. 0 is
    // CFG_STATE_SETTINGS, so a mere query would make the register look programmed.
    auto it = cx.cfg.state.find(reg);
    return it == cx.cfg.state.end() ? CFG_STATE_UNSPECIFIED : it->second;
}

// Handles name = word. A register takes no word, so a register name falls to the default case and
// is reported as unknown, just like a name that was not found.
void cfg_prog_with_name(AsmCtx& cx, const char* what, const char* with) {
    const What w = cfg_lookup_what(cx, what);
    switch (w.kind) {
    case WHAT_SETTING:
        // The state changes when the value name is accepted; a rejected name leaves the register's
        // earlier state.
        if (cfg_selectValueName(w.setting, with)) cx.cfg.state[w.setting->cs_register] = CFG_STATE_SETTINGS;
        else unknown(what, with);
        break;
    case WHAT_CONTROL: {
        uint32_t value = 0;
        // value starts at 0, which is what "off" means in both forms, so "off" needs a match but
        // no assignment. Any other unmatched word clears ok and keeps the control's old value.
        bool ok = true;
        if (kControls[w.control].three_way) {
            if (strcasecmp(with, "always") == 0) value = 2;
            else if (strcasecmp(with, "auto") == 0) value = 1;
            else ok = strcasecmp(with, "off") == 0;
        } else {
            if (strcasecmp(with, "on") == 0) value = 1;
            else ok = strcasecmp(with, "off") == 0;
        }
        if (ok) {
            cx.cfg.control[w.control] = value;
        } else if (cx.cfg.last_1361_line != uint64_t(cx.pos.line)) {
            cx.cfg.last_1361_line = uint64_t(cx.pos.line);
            alert_raise(1361 /* "syntax error in configuration argument" */);
        }
        cfg_setIgnoreCmsgs(int(cx.cfg.control[CFG_IGNORE_CMSGS]));
        break;
    }
    default: unknown(what, with); break;
    }
}

void cfg_prog_with_value(AsmCtx& cx, const char* what, uint64_t number) {
    const What w = cfg_lookup_what(cx, what);
    switch (w.kind) {
    case WHAT_SETTING:
        if (cfg_selectValueBits(w.setting, number)) cx.cfg.state[w.setting->cs_register] = CFG_STATE_SETTINGS;
        else unknown(what, hex(number));
        break;
    case WHAT_REGISTER:
        if (cfg_setRegisterValue(w.reg, number)) {
            // A register with settings is recorded as programmed through them, so its word is
            // later documented setting by setting. One without settings is recorded as a literal.
            if (cfg_registerSettingCount(w.reg)) {
                // Fills the bits outside cr_mask from the default. With cr_value 0x0015, cr_mask
                // 0x003F and cr_default 0x3FFF, the default adds 0x3FC0 and the result is 0x3FD5.
                w.reg->cr_value |= w.reg->cr_default & ~w.reg->cr_mask;
                cx.cfg.state[w.reg] = CFG_STATE_SETTINGS;
            } else {
                cx.cfg.state[w.reg] = CFG_STATE_LITERAL;
            }
        }
        break;
    case WHAT_CONTROL:
        // A number can say just on or off: any nonzero number means always (2) for a three-way
        // control, so default_configs = 1 gives always and not auto.
        if (kControls[w.control].three_way) cx.cfg.control[w.control] = number ? 2 : 0;
        else cx.cfg.control[w.control] = number ? 1 : 0;
        cfg_setIgnoreCmsgs(int(cx.cfg.control[CFG_IGNORE_CMSGS]));
        break;
    default: unknown(what, hex(number)); break;
    }
}

void cfg_make_psects(AsmCtx& cx) {
    if (!cfg_isReady()) return;
    cfg_load();
    cfg_sortRegisters();
    // cfg_nextRegister keeps its own position between calls. When emit_unit has also written
    // another register, the extra call steps over that one so it is not written twice.
    while (const ConfigRegister* r = cfg_nextRegister())
        if (emit_unit(cx, r)) cfg_nextRegister();
}
