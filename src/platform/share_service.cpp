/*
 * Keeps each file it is given and returns the preset `answer`.
 */
#include "share_service.h"

QCoro::Task<ShareOutcome> FakeShareService::shareFile(SharedFile file)
{
    files.append(std::move(file));
    co_return answer;
}
