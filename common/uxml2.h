// XML reader and writer: a small element model (XmlNode with XmlAttr
// attributes), a reader for the subset the system's own files use (one root
// after an XML declaration line, nested elements, quoted attributes, text,
// comments, the five predefined entities) and an indenting writer.
#pragma once
#include <cstdio>

struct Vector;

struct XmlNode {
    char* name;          // own copy
    char* text;          // own copy, "" when none
    Vector* children;    // XmlNode*, in document order
    Vector* attributes;  // XmlAttr*, in document order
};

struct XmlAttr {
    char* name;   // own copy
    char* value;  // own copy, "" until set
};

XmlNode* uxml_newNode(const char* name);
const char* uxml_name(const XmlNode* node);
const char* uxml_text(const XmlNode* node);
void uxml_setName(XmlNode* node, const char* name);
void uxml_setText(XmlNode* node, const char* text);
// New vectors holding the same children or attributes (free the vector only).
Vector* uxml_children(const XmlNode* node);
Vector* uxml_attributes(const XmlNode* node);
// The node's list is emptied and filled with the vector's items.
void uxml_setChildren(XmlNode* node, Vector* children);
void uxml_setAttributes(XmlNode* node, Vector* attributes);
void uxml_addChild(XmlNode* node, XmlNode* child);
void uxml_addAttribute(XmlNode* node, XmlAttr* attr);
// Remove the first equal pointer; whether one was removed.
bool uxml_removeChild(XmlNode* node, XmlNode* child);
bool uxml_removeAttribute(XmlNode* node, XmlAttr* attr);
XmlAttr* uxml_findAttribute(const XmlNode* node, const char* name);

XmlAttr* uxml_newAttribute(const char* name);
const char* uxml_attrName(const XmlAttr* attr);
const char* uxml_attrValue(const XmlAttr* attr);
void uxml_attrSetName(XmlAttr* attr, const char* name);
void uxml_attrSetValue(XmlAttr* attr, const char* value);
void uxml_freeAttribute(XmlAttr* attr);
// Frees the node with its name, text and lists, not its children or attributes.
void uxml_freeNode(XmlNode* node);
// Frees the node, its attributes and all its descendants.
void uxml_freeTree(XmlNode* node);

// The root element of the stream, or null when the file is not accepted.
XmlNode* uxml_read(FILE* in);
// The declaration line and the tree; whether every write succeeded.
bool uxml_write(const XmlNode* root, FILE* out);
