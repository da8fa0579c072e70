// mvl::auth::privilege: the access rights that GRANT and REVOKE name, a set of bit flags.
//
// Each named right is one bit; all is the union of select to set_transaction (bits 1 to 14) and
// does not hold denied. Note the two ACL rights: set_acl is bit 13, get_acl bit 12.
// combine_privileges folds a written list into one value: denied anywhere wins alone, otherwise
// the union limited to the low 20 bits.
#pragma once

#include <cstdint>
#include <list>

namespace mvl::auth {

enum class privilege : std::uint64_t {
    none = 0,
    denied = 0x1,
    select = 0x2,
    insert = 0x4,
    update = 0x8,
    delete_ = 0x10,
    index = 0x20,
    alter = 0x40,
    create = 0x80,
    drop = 0x100,
    grant = 0x200,
    user_manage = 0x400,
    system = 0x800,
    get_acl = 0x1000,
    set_acl = 0x2000,
    set_transaction = 0x4000,
    all = 0x7FFE,
};

inline privilege combine_privileges(const std::list<privilege>& list) noexcept {
    std::uint64_t bits = 0;
    for (privilege p : list) bits |= static_cast<std::uint64_t>(p);
    if ((bits & static_cast<std::uint64_t>(privilege::denied)) != 0) return privilege::denied;
    return static_cast<privilege>(bits & 0xFFFFFu);
}

}  // namespace mvl::auth
