// The JSON view of the account information, keys in the API's order.
#pragma once

#include <nlohmann/json.hpp>

#include "accountinfo/account_info.h"

namespace zorv::accountinfo {

// Builds AccountInfoWithUserInfoDTO, keys in the API's order.
class AccountInfoMapper {
 public:
  virtual ~AccountInfoMapper() = default;
  virtual nlohmann::ordered_json AccountInfoWithUserInfoToDTO(const AccountInfoWithUserInfo& info) const = 0;
};

class AccountInfoMapperImpl : public AccountInfoMapper {
 public:
  nlohmann::ordered_json AccountInfoWithUserInfoToDTO(const AccountInfoWithUserInfo& info) const override;
};

}  // namespace zorv::accountinfo
