// Main RAM that the test programs and their tests share, written once for
// both sides: the programs include this, and so do the tests.
#pragma once

// What a test leaves for its program before the first frame runs.
#define TEST_MAILBOX_ADDRESS 0x02300000u
// What a program leaves for its test: word 0 counts entries, entries follow.
#define TEST_LOG_ADDRESS 0x02200000u
#define TEST_SECOND_LOG_ADDRESS 0x02280000u
