#pragma once
// Block ciphers of SNMPv3 privacy: DES, triple DES (EDE) and AES-128/192/256
// under one base class that supplies the chaining modes. Keys, IVs and data are
// byte strings. Every mode returns exactly as many bytes as it was given: a tail
// shorter than a block is masked with one more encryption of the chaining value,
// never padded. One object serves one message and one thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TSynaBlockCipher
{
public:
    // An identity "cipher"; the derived classes are the real ones. The IV starts
    // as the encryption of one all-zero block under the key.
    explicit TSynaBlockCipher(std::string_view key);
    virtual ~TSynaBlockCipher() = default;
    TSynaBlockCipher(const TSynaBlockCipher&) = delete;
    TSynaBlockCipher& operator=(const TSynaBlockCipher&) = delete;

    virtual std::size_t GetSize() const;                // block size in bytes
    virtual void SetIV(std::string_view value);          // cut or zero-padded to one block, then Reset
    virtual std::string GetIV() const;                   // the current chaining value, not the IV set
    virtual void Reset();                                // chaining value := IV

    // Exactly one block (a shorter or longer value is zero-padded or cut to one).
    virtual std::string EncryptECB(std::string_view block);
    virtual std::string DecryptECB(std::string_view block);

    // The chaining value carries over from one call to the next.
    virtual std::string EncryptCBC(std::string_view data);
    virtual std::string DecryptCBC(std::string_view data);
    virtual std::string EncryptCFB8bit(std::string_view data);
    virtual std::string DecryptCFB8bit(std::string_view data);
    virtual std::string EncryptCFBblock(std::string_view data);
    virtual std::string DecryptCFBblock(std::string_view data);
    virtual std::string EncryptOFB(std::string_view data);
    virtual std::string DecryptOFB(std::string_view data);
    virtual std::string EncryptCTR(std::string_view data);
    virtual std::string DecryptCTR(std::string_view data);

protected:
    TSynaBlockCipher() = default;
    // The construction steps; a derived constructor runs them once its own
    // overrides are in place.
    void Create(std::string_view key);
    virtual void InitKey(std::string_view key);
    // The forward and inverse block functions on GetSize() bytes in place; the
    // ECB calls and every mode go through these, so no block costs a string.
    virtual void EncryptInPlace(std::uint8_t* block) const;
    virtual void DecryptInPlace(std::uint8_t* block) const;
    // count blocks one after another, each on its own (as CBC decryption needs).
    virtual void DecryptBlocksInPlace(std::uint8_t* blocks, std::size_t count) const;

    std::string IV;     // exactly one block
    std::string CV;     // chaining value, exactly one block

private:
    std::uint8_t* Chain() { return reinterpret_cast<std::uint8_t*>(CV.data()); }
};

class TSynaCustomDes : public TSynaBlockCipher
{
protected:
    // 16 round subkeys of two words; each word holds four 6-bit S-box keys, one
    // per byte from the top: S-boxes 1, 3, 5, 7 in the first word, 2, 4, 6, 8 in
    // the second.
    using TDesKeyData = std::array<std::uint32_t, 32>;

    TSynaCustomDes() = default;
    static void DoInit(std::string_view key, TDesKeyData& keyData);     // key: 8 bytes
    static void EncryptBlock(std::uint8_t* block, const TDesKeyData& keyData);
    static void DecryptBlock(std::uint8_t* block, const TDesKeyData& keyData);
};

class TSynaDes : public TSynaCustomDes
{
public:
    explicit TSynaDes(std::string_view key);             // cut or zero-padded to 8 bytes; parity ignored

protected:
    void InitKey(std::string_view key) override;
    void EncryptInPlace(std::uint8_t* block) const override;
    void DecryptInPlace(std::uint8_t* block) const override;
    void DecryptBlocksInPlace(std::uint8_t* blocks, std::size_t count) const override;

    TDesKeyData KeyData{};
};

class TSyna3Des : public TSynaCustomDes
{
public:
    // Cut or zero-padded to 24 bytes: K1, K2, K3. A key of 16 bytes or less
    // makes K3 a copy of K1 (two-key triple DES).
    explicit TSyna3Des(std::string_view key);

protected:
    void InitKey(std::string_view key) override;
    void EncryptInPlace(std::uint8_t* block) const override;   // E(K3, D(K2, E(K1, block)))
    void DecryptInPlace(std::uint8_t* block) const override;   // D(K1, E(K2, D(K3, block)))
    void DecryptBlocksInPlace(std::uint8_t* blocks, std::size_t count) const override;

    std::array<TDesKeyData, 3> KeyData{};
};

class TSynaAes : public TSynaBlockCipher
{
public:
    // Up to 16 bytes: AES-128; 17 to 24: AES-192; 25 to 32: AES-256; shorter keys
    // are zero-padded to the size they select, longer ones cut to 32.
    explicit TSynaAes(std::string_view key);

    std::size_t GetSize() const override;                // 16

protected:
    void InitKey(std::string_view key) override;
    void EncryptInPlace(std::uint8_t* block) const override;
    void DecryptInPlace(std::uint8_t* block) const override;

    int numrounds = 0;                                   // 10, 12 or 14
    std::array<std::uint32_t, 60> rk{};                  // encryption round keys, 4 words per round
    std::array<std::uint32_t, 60> drk{};                 // round keys of the equivalent inverse cipher
};
