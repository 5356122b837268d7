// A PEM pass-phrase callback that never supplies one.
#include "sign/PemPassword.hpp"

namespace quolen::sign {

int refusePemPassword(char* /*buffer*/, int /*size*/, int /*rwflag*/, void* /*argument*/)
{
    return -1;
}

} // namespace quolen::sign
