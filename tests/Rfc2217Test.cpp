// How a network port matches a server's answers to its settings: in the order they were sent,
// a skipped setting shown by the answer to one after it, and a late answer kept for the setting
// it belongs to.

#include "Rfc2217.h"

#include <gtest/gtest.h>

namespace {

using namespace pcomm::rfc2217;
namespace tn = pcomm::telnet;
using State = Reply::State;

tn::Message answer(tn::Command command, uint32_t value)
{
    return { command, value };
}

TEST(Rfc2217, AnswersGoToTheirRequestsInOrderAndSkippedOnesShow)
{
    LineAnswers line;
    const Replies replies = line.Expect({ SetBaud(19200), SetControl(tn::DTR_ON, kDtr),
        SetDataSize(7), SetControl(tn::FLOW_OUT_ASK, kFlowOut) });
    line.Take(answer(tn::SET_BAUDRATE, 19200));
    EXPECT_EQ((*replies)[0].state, State::Answered);
    EXPECT_EQ((*replies)[1].state, State::Waiting);
    // The server went on to the data size: it will never answer DTR.
    line.Take(answer(tn::SET_DATASIZE, 8));
    EXPECT_EQ((*replies)[1].state, State::PassedOver);
    EXPECT_EQ((*replies)[2].state, State::Answered);
    EXPECT_EQ((*replies)[2].value, 8u);
    line.Take(answer(tn::SET_CONTROL, tn::FLOW_OUT_NONE));
    EXPECT_EQ((*replies)[3].state, State::Answered);
    EXPECT_EQ(line.speed, 19200u);
    EXPECT_EQ(line.value[kDataSize], 8);
}

TEST(Rfc2217, ALateAnswerBelongsToTheRequestThatGaveUpOnIt)
{
    LineAnswers line;
    const Replies first = line.Expect({ SetBaud(19200), SetControl(tn::FLOW_OUT_ASK, kFlowOut) });
    // The first exchange gave up; the next one of the same kinds is sent.
    const Replies second = line.Expect({ SetBaud(38400), SetControl(tn::FLOW_OUT_ASK, kFlowOut) });
    line.Take(answer(tn::SET_BAUDRATE, 19200));
    line.Take(answer(tn::SET_CONTROL, tn::FLOW_OUT_NONE));
    EXPECT_EQ((*first)[0].value, 19200u);
    EXPECT_EQ((*second)[0].state, State::Waiting);
    line.Take(answer(tn::SET_BAUDRATE, 38400));
    line.Take(answer(tn::SET_CONTROL, tn::FLOW_OUT_NONE));
    EXPECT_EQ((*second)[0].state, State::Answered);
    EXPECT_EQ((*second)[0].value, 38400u);
    EXPECT_EQ((*second)[1].state, State::Answered);
}

TEST(Rfc2217, AnAnswerNobodyWaitsForChangesTheLineOnlyAndQuestionsChangeNothing)
{
    LineAnswers line;
    line.Take(answer(tn::SET_BAUDRATE, 57600));
    EXPECT_EQ(line.speed, 57600u);
    const Replies replies = line.Expect({ SetBaud(0) });
    line.Take(answer(tn::SET_BAUDRATE, 0));
    EXPECT_EQ((*replies)[0].state, State::Answered);
    EXPECT_EQ(line.speed, 57600u);
}

} // namespace
