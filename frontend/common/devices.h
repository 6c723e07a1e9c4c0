// Which devices the installation supports (its deviceSupport.xml, or else
// the drivers and the Vexa compiler asked directly), the listing options
// that print them, and where the system's drivers are installed.
#pragma once

#include <cstdint>

struct Vector;

// Request masks of a device list.
enum : unsigned {
    DEVLIST_ZOR = 0x1,    // 10/12/14/16 families
    DEVLIST_ZOR18 = 0x2,  // 18 family
    DEVLIST_VEXA = 0x4,
    DEVLIST_ALL_ZOR = 0x3,
    DEVLIST_ALL = 0x7,
};

// Driver kinds of getDriverPath.
enum : int {
    DRIVER_VEXA_GCC = 1,
    DRIVER_ZORC = 2,
    DRIVER_ZORC18 = 3,
    DRIVER_QVT = 4,
    DRIVER_QVTCC = 5,
    DRIVER_QUENRAX = 6,
    DRIVER_ZORAS = 7,
};

// Full path of the driver's executable, or null.
const char* getDriverPath(int kind);
// Lower-case device names, in the order found.
Vector* getDeviceList(unsigned mask);
Vector* getDeviceListFromXML(unsigned mask, const char* path);  // null: unreadable
Vector* getDeviceListFromDrivers(unsigned mask);
Vector* getZORDeviceList_helper(int kind);
Vector* getVEXADeviceList();
// Prints the list (one per line, or four per line) and frees it.
void printDeviceList(Vector* list, bool onePerLine);

// Handlers of the listing options; each ends the run with status 0.
int devices_printAll(unsigned kind, const char* arg, Vector* out, Vector* args, uint32_t index);
int devices_printZor(unsigned kind, const char* arg, Vector* out, Vector* args, uint32_t index);
int devices_targetHelp(unsigned kind, const char* arg, Vector* out, Vector* args, uint32_t index);
