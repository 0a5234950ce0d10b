/*
 * Builds the program's fixed mail settings once, on first call, and always returns that same
 * object.
 */
#include "ui/mail/SMTPConnection.h"

const SupportMailSettings& ProgramMailSettings()
{
    static const SupportMailSettings settings{
        "mail.vizirivozivav.net", 587, u"support-request@vizirivozivav.net", u"Zv7mQ2rk", u"support@vizirivozivav.net"};
    return settings;
}
