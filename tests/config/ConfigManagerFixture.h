// A configuration manager of its own for each test, in a home of its own.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <log4cxx/logger.h>
#include <log4cxx/rolling/rollingfileappender.h>

#include "ConfigTestHome.h"
#include "config/PeerConfigManager.h"
#include "foundation/TpnLog.h"

namespace config_test {

// Start-up adds a log file to the root logger; each test takes it off again.
inline void RemoveLogFiles()
{
    const log4cxx::LoggerPtr root = log4cxx::Logger::getRootLogger();
    for (const log4cxx::AppenderPtr& appender : root->getAllAppenders()) {
        if (std::dynamic_pointer_cast<log4cxx::rolling::RollingFileAppender>(appender))
            root->removeAppender(appender);
    }
}

class ConfigManagerTest : public testing::Test {
protected:
    ~ConfigManagerTest() override
    {
        _config.reset();
        RemoveLogFiles();
        tpn_set_log_level(TPN_DEBUG);
    }

    void WriteConfig(const std::string& root)
    {
        std::filesystem::create_directories(_home.DataFolder());
        WriteFile(_home.DataFile("config.xml"), Document(root));
    }

    // The preferences live in the test's home, so the manager is made after it.
    ConfigManager& Config()
    {
        if (!_config)
            _config = std::make_unique<PeerConfigManager>();
        return *_config;
    }

    void Initialize()
    {
        const char* argv[] = {"config_tests"};
        ASSERT_TRUE(Config().Initialize(1, argv));
    }

    config_test::ConfigTestHome _home;
    std::unique_ptr<PeerConfigManager> _config;
};

} // namespace config_test
