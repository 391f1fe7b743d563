#pragma once

#include <memory>

#include "feature/routes.h"
#include "logging/logger.h"
#include "microservices/microservice_service.h"

namespace zorv::microservices {

void AddRoutes(feature::Routes& routes, std::shared_ptr<MicroserviceService> service, const logging::Logger& log);

}  // namespace zorv::microservices
