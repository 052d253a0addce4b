// The text field's value helpers that other painters and the container
// layer use.
#pragma once

// Formats the value text into destination (size bytes) through a page or
// TCR format: "%tu" (UTC) and "%t" (local time) print seconds as a time
// after the text before them; every other format goes through the checked
// formatter, so no page text reaches printf. 1 when formatted.
int TF_format(char *destination, int size, const char *format, const char *value);
// A text (256 bytes) that reads as a finite number becomes offset + gain x
// number ("%G"); any other text stays.
void TF_applyGainOffset(char *text, double gain, double offset);

// The keypad's result to the keypad's destination.
void TF_SetValueFromKeyPad(const char *text);
// Sends (queues as a key event) or drops the pending enter message.
void TF_SendMessageOnEnterHit(void);
void TF_ResetMessageOnEnterHit(void);
