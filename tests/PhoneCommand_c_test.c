/* The phone's header as a phone written in C meets it: it builds as C99 on
 * its own, and its title rule, record and confirmation are what tamblo
 * sends and takes. */
#include "ipc/PhoneCommand.h"

#include <stdio.h>

/* Runs the functions of the C header from a plain main, without a test library. It goes through
   the channel titles, then the taking of a command block, then the bytes of the confirmation.
   Failed checks are printed and counted in this counter, the run goes on, and the count decides
   the exit status. */
static int failures = 0;

static void Expect(int ok, const char* what)
{
    if (!ok) {
        printf("FAIL: %s\n", what);
        ++failures;
    }
}

int main(void)
{
    /* An id of zero or below gives the bare title; a positive id is appended as "_id". */
    static const struct {
        int32_t Id;
        const char* Title;
    } titles[] = {
        {0, "QUORREL-5D27C0A94E1B4F638A9E0C7B21F4D6E3"},
        {-7, "QUORREL-5D27C0A94E1B4F638A9E0C7B21F4D6E3"},
        {1, "QUORREL-5D27C0A94E1B4F638A9E0C7B21F4D6E3_1"},
        {2, "QUORREL-5D27C0A94E1B4F638A9E0C7B21F4D6E3_2"},
        {10, "QUORREL-5D27C0A94E1B4F638A9E0C7B21F4D6E3_10"},
        {2147483647, "QUORREL-5D27C0A94E1B4F638A9E0C7B21F4D6E3_2147483647"},
    };
    size_t i;
    char title[PHONE_CHANNEL_TITLE_SIZE];
    TPhoneCommand cmd, ok;
    /* Code 2 is mute and length 3 covers "123"; the initialiser zeroes the remaining bytes. */
    unsigned char block[258] = {2, 3, '1', '2', '3'};
    const unsigned char* bytes;

    for (i = 0; i < sizeof titles / sizeof titles[0]; ++i) {
        /* Filling the buffer first makes a missing end NUL show up in strcmp. */
        memset(title, 'x', sizeof title);
        PhoneChannelTitle(title, titles[i].Id);
        /* The comma keeps the count under the same if as the message. */
        if (strcmp(title, titles[i].Title) != 0) printf("FAIL: title of %ld: %s\n", (long)titles[i].Id, title), ++failures;
    }
    /* 40 characters of bare title, 11 for "_2147483647" and the NUL make 52. */
    Expect(PHONE_CHANNEL_TITLE_SIZE == 52, "room for the longest title");

    Expect(sizeof(TPhoneCommand) == 258, "the record is 258 bytes");
    Expect(TakePhoneCommand(block, 258, &cmd) == 1, "a whole record is taken");
    Expect(cmd.Code == PhoneCodeMute && cmd.TextLength == 3 && memcmp(cmd.Text, "123", 3) == 0, "its fields");
    Expect(!TakePhoneCommand(block, 257, &cmd) && !TakePhoneCommand(block, 259, &cmd), "a cut or long block is not");
    Expect(!TakePhoneCommand(NULL, 258, &cmd), "nor a block without bytes");
    Expect(PhoneCodeCall == 0 && PhoneCodeHangUp == 1 && PhoneCodeMute == 2, "the codes");

    ok = PhoneConfirmation();
    /* Read as raw bytes, so the layout is checked and not only the fields. */
    bytes = (const unsigned char*)&ok;
    Expect(bytes[0] == 0 && bytes[1] == 2 && bytes[2] == 'O' && bytes[3] == 'K', "the confirmation's first bytes");
    for (i = 4; i < sizeof ok; ++i) Expect(bytes[i] == 0, "the rest of the confirmation is zero");

    if (failures == 0) printf("all passed\n");
    return failures != 0;
}
