/* The phone's side of the exchange with tamblo: the command record, its
 * codes, the title of the window that takes it and the confirmation. Plain
 * C (C99 or C++), with no other header of tamblo's, so that a phone's own
 * sources can include it as it stands; tamblo, its sample phone and its
 * test phone include it too.
 *
 * A phone keeps a window titled PhoneChannelTitle(its identifier) and takes
 * each WM_COPYDATA with TakePhoneCommand; when the envelope's dwData is not
 * 0 it sends that window one WM_COPYDATA carrying PhoneConfirmation(). */
#ifndef TAMBLO_PHONE_COMMAND_H
#define TAMBLO_PHONE_COMMAND_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

/* The record of one command, the same layout both ways: 258 bytes. */
#pragma pack(push, 1)
typedef struct TPhoneCommand {
    uint8_t Code;       /* request: one of the codes below; reply: 0 success */
    uint8_t TextLength; /* 0 to 255 */
    char Text[255];     /* ANSI, no terminator: the number of a call or a mute */
    uint8_t Trailing;   /* zero in requests */
} TPhoneCommand;
#pragma pack(pop)
typedef char TPhoneCommandIs258Bytes[sizeof(TPhoneCommand) == 258 ? 1 : -1];

enum { PhoneCodeCall = 0, PhoneCodeHangUp = 1, PhoneCodeMute = 2 };

/* A reply confirms with code 0 and this text (tamblo ignores the case of its
 * letters), or with no bytes at all. */
#define PHONE_CONFIRMATION_TEXT "OK"

/* The window title of the phone instance with identifier phoneId: the base
 * title, and "_n" for an identifier n above 0. */
#define PHONE_CHANNEL_BASE_TITLE "QUORREL-5D27C0A94E1B4F638A9E0C7B21F4D6E3"
/* Room for the longest title: the base, '_', ten digits and the terminator. */
#define PHONE_CHANNEL_TITLE_SIZE (sizeof PHONE_CHANNEL_BASE_TITLE + 11)

static inline void PhoneChannelTitle(char title[PHONE_CHANNEL_TITLE_SIZE], int32_t phoneId)
{
    char digits[10];
    int n = 0;
    uint32_t rest;
    memcpy(title, PHONE_CHANNEL_BASE_TITLE, sizeof PHONE_CHANNEL_BASE_TITLE);
    if (phoneId <= 0) return;
    rest = (uint32_t)phoneId;
    do {
        digits[n++] = (char)('0' + rest % 10);
        rest /= 10;
    } while (rest);
    title += sizeof PHONE_CHANNEL_BASE_TITLE - 1;
    *title++ = '_';
    while (n) *title++ = digits[--n];
    *title = 0;
}

/* Copies the block of a WM_COPYDATA (lpData, cbData) into cmd when it is one
 * whole record, and says so; the block is valid only while the message is
 * handled. */
static inline int TakePhoneCommand(const void* data, size_t size, TPhoneCommand* cmd)
{
    if (!data || size != sizeof(TPhoneCommand)) return 0;
    memcpy(cmd, data, sizeof(TPhoneCommand));
    return 1;
}

/* The record that confirms a command: code 0, text "OK". */
static inline TPhoneCommand PhoneConfirmation(void)
{
    TPhoneCommand ok;
    memset(&ok, 0, sizeof ok);
    ok.TextLength = (uint8_t)(sizeof PHONE_CONFIRMATION_TEXT - 1);
    memcpy(ok.Text, PHONE_CONFIRMATION_TEXT, sizeof PHONE_CONFIRMATION_TEXT - 1);
    return ok;
}

#endif
