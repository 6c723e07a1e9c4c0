/* The Fulvor debug channel on 18-family devices: a command from the
   debugger is taken and acknowledged. */

extern volatile unsigned char __ob_command;
extern volatile unsigned char __ob_status;

void __ob_poll(void)
{
	if (__ob_command) {
		__ob_status = __ob_command;
		__ob_command = 0;
	}
}
