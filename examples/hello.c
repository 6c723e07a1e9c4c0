/* A first file for the preprocessor and the parser. */
#define LED_PORT 0x05
#define BIT(n) (1u << (n))

typedef unsigned char uint8;
struct led { uint8 port; uint8 mask; };

extern struct led status_led;
unsigned int blink_mask = BIT(3) | LED_PORT;
