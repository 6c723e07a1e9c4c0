/* The Fulvor debug executive's data on 18-family devices. */

volatile unsigned char __ob_command;
volatile unsigned char __ob_status;
