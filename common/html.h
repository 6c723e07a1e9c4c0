// HTML writer: one report page at a time (headings, tables, links, images,
// the command line), optionally split into a frameset, a table of contents
// and a main page. It writes what callers hand it as it is: only HTML_putc
// turns characters into entities.
#pragma once
#include <cstdio>

FILE* HTML_openFile(const char* path, const char* title, const char* suffix, const char* stylesheet);
void HTML_begin(const char* title, const char* suffix);
void HTML_useTOC(int level);
FILE* HTML_reopen(const char* path);
void HTML_end();
void HTML_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void HTML_putc(int c);
void HTML_setClass(const char* cls);
void HTML_clearClass();
void HTML_lineBreak();
void HTML_beginTable(int columns);
void HTML_endTable();
void HTML_cell(const char* format, ...) __attribute__((format(printf, 1, 2)));
void HTML_beginBar(int unused, int width_percent, int height);
void HTML_barSegment(const char* colour, double width_percent);
void HTML_endBar();
char* HTML_indentString(int level);  // the caller frees it
void HTML_indent(int level);
void HTML_anchor(const char* name);
void HTML_heading(int level, const char* text);
const char* HTML_linkString(const char* url, const char* attributes, const char* text);
void HTML_link(const char* url, const char* attributes, const char* text);
const char* HTML_externalLinkString(const char* url, const char* text);
void HTML_externalLink(const char* url, const char* text);
const char* HTML_imageString(const char* path);
void HTML_image(const char* path);
const char* HTML_imageTitleString(const char* path, const char* title);
void HTML_imageTitle(const char* path, const char* title);
void HTML_commandLine(char* const* argv, int count, const char* program);
// The entity that stands for a markup character (<, > or &) in the text of
// a page; null for any other character.
const char* HTML_textEntity(int c);
// Text made safe to place in a page or an attribute value: the markup
// characters and both quotes become entities (interned; null reads as "").
const char* HTML_escape(const char* text);
// The open page, for writers of their own element kinds (null when none).
FILE* HTML_page();
