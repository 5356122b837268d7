// How tests steer the fake PKCS#11 module: its configuration and call counters.
#pragma once

extern "C" {

/// What the fake module answers. Zero results mean success. With loginResult 0 the
/// token checks the PIN ("1234" is right), keeps one login for all sessions (a
/// second C_Login answers CKR_USER_ALREADY_LOGGED_IN) and signs only when logged in.
struct FakeModuleConfig {
    unsigned long initializeResult;          // C_Initialize (0x191 imitates an initialised library)
    unsigned long initializedSlotCount;      // slots holding an initialised token
    unsigned long uninitializedSlotCount;    // slots listed after those, token not initialised
    unsigned long tokenFlags;                // flags of the initialised tokens
    unsigned long loginResult;               // C_Login
    unsigned long generateKeyPairResult;     // C_GenerateKeyPair (it never makes keys)
    unsigned long createObjectResult;        // C_CreateObject
    unsigned long maxRsaKeyBits;             // CKM_RSA_PKCS maximum key size
    const unsigned char* privateKeyDer;      // an RSA private key on the token, listed without CKA_MODULUS
    unsigned long privateKeyDerLength;
    const unsigned char* certificateDer;     // a certificate object on the token
    unsigned long certificateDerLength;
    unsigned long refuseOsLocking;           // non-zero: C_Initialize answers CKR_CANT_LOCK to CKF_OS_LOCKING_OK
};

struct FakeModuleCounters {
    unsigned long initialize;
    unsigned long finalize;
    unsigned long openSession;
    unsigned long closeSession;
    unsigned long login;
    unsigned long createObject;
    unsigned long setAttribute;
    unsigned long lastCreatedIdLength;   // CKA_ID length of the last object created
    unsigned long lastSlotOpened;
    unsigned long lastInitializeFlags;   // flags of the last C_Initialize arguments (0 without arguments)
    unsigned long logout;
    unsigned long logoutDuringOperation; // C_Logout while another session was between C_SignInit and C_Sign
    unsigned long mostConcurrentCalls;   // most C_Sign calls inside the module at one time
};

/// Resets the module to config and zeroes the counters (the module copies what it needs).
typedef void (*FakeModuleConfigureFunction)(const FakeModuleConfig* config);
typedef const FakeModuleCounters* (*FakeModuleCountersFunction)();
}
