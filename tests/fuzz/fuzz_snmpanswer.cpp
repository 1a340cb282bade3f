// Fuzz target: one datagram as an agent's answer, through the same decoding
// SnmpControl applies to every packet it receives.
#include "core/network/snmpanswer.h"
#include "core/network/snmpcontrol.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Beyond the crash itself, what must hold for any input: a reply code among
// the codes SnmpControl documents, and a value text of bounded size.
void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool knownReplyCode(int code)
{
    return code == SnmpControl::ReplyCodeOK
           || (code >= SnmpControl::ReplyCodeAgentError + 1 && code <= SnmpControl::ReplyCodeEndOfMibView);
}

} // namespace

// The library reports every garbled message on standard error; millions of
// them would only slow the run down.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    snmp_disable_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView datagram(data, qsizetype(size));
    const SnmpAnswer answer = DecodeSnmpAnswer(datagram);
    if (answer.kind != SnmpAnswer::Kind::Answer) {
        check(answer.bindings.isEmpty());
        return 0;
    }
    const SnmpReplyOutcome outcome = SnmpAnswerOutcome(answer, QStringLiteral("1.3.6.1.2.1.1.3.0"));
    check(knownReplyCode(outcome.code));
    check(!outcome.status.isEmpty());
    check(outcome.code == SnmpControl::ReplyCodeOK || outcome.value.text().isEmpty());
    // Texts grow from the bytes they show: at most three characters a byte
    // (hexadecimal) up to a bound, or one a byte for text.
    for (const SnmpAnswerBinding &b : answer.bindings)
        check(b.value.text().size() <= 4096 || b.value.text().size() <= qsizetype(size));
    return 0;
}
