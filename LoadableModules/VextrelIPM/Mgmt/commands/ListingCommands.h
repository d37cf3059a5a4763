// The listing and download requests (teams, operators of a team, task packages, one task
// package, voice templates) and the responses their reply bodies become.
#pragma once

#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalCommand.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/XMLResponse.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Vextrel {

// One listed team, operator or task package, as received (UTF-8).
struct ResponseItem {
    std::string key;
    std::string spokenName;
    std::string pin;
};
using ResponseItemList = std::vector<ResponseItem>;

// "teamList": children with "pk" and "spoken"; sorted by spoken name (UTF-16 order, stable) when
// "AlphabetizeTeamListing" is not 0.
class GetTeamListResponse : public TerminalCommandResponse {
public:
    explicit GetTeamListResponse(const tinyxml2::XMLElement* element);
    static std::shared_ptr<TerminalCommandResponse> create(const tinyxml2::XMLElement& element);
    const ResponseItemList& getTeams() const { return m_teams; }

private:
    ResponseItemList m_teams;
};

// "operatorList": "teamPK"; children with "pk", "spoken" and optional "pin".
class GetOperatorTeamResponse : public TerminalCommandResponse {
public:
    explicit GetOperatorTeamResponse(const tinyxml2::XMLElement* element);
    static std::shared_ptr<TerminalCommandResponse> create(const tinyxml2::XMLElement& element);
    const std::string& getTeamKey() const { return m_teamKey; }
    const ResponseItemList& getOperators() const { return m_operators; }

private:
    std::string m_teamKey;
    ResponseItemList m_operators;
};

// "taskList": "operatorPK"; children with "pk" and "spoken".
class GetTaskPackageListingResponse : public TerminalCommandResponse {
public:
    explicit GetTaskPackageListingResponse(const tinyxml2::XMLElement* element);
    static std::shared_ptr<TerminalCommandResponse> create(const tinyxml2::XMLElement& element);
    const std::string& getOperatorKey() const { return m_operatorKey; }
    const ResponseItemList& getTaskPackages() const { return m_taskPackages; }

private:
    std::string m_operatorKey;
    ResponseItemList m_taskPackages;
};

// Carries only the failure status of a task package request.
class GetTaskPackageResponse : public TerminalCommandResponse {
public:
    explicit GetTaskPackageResponse(const tinyxml2::XMLElement* = nullptr) {}
};

// "templateGroup": "operatorPK", "version"; "operatorFile" with "url" and "size"; "template"
// children with "word".
class GetVoiceTemplateResponse : public TerminalCommandResponse {
public:
    explicit GetVoiceTemplateResponse(const tinyxml2::XMLElement* element);
    static std::shared_ptr<TerminalCommandResponse> create(const tinyxml2::XMLElement& element);
    const std::vector<std::string>& getWords() const { return m_words; }
    const std::string& getOperatorPK() const { return m_operatorKey; }
    const std::string& getOperatorKey() const { return m_operatorKey; }
    const std::string& getVersion() const { return m_version; }
    const std::string& getUrl() const { return m_url; }
    int32_t getSize() const { return m_size; }

private:
    std::vector<std::string> m_words;
    std::string m_operatorKey;
    std::string m_version;
    std::string m_url;
    int32_t m_size = 0;
};

// A query command's failure path: an empty response of the given class with the status, sent to
// the requester as 1004 (nothing when the status is TRANSFER_SUCCESS).
template <class Response> void sendFailureResponse(int32_t status, uint16_t requester) {
    if (status == TRANSFER_SUCCESS)
        return;
    auto response = std::make_shared<Response>(nullptr);
    response->setStatus(status);
    sendParkedResponse(response, requester, PMS_MSG_HC_COMMAND_RESPONSE, 0);
}

// A query whose failure reaches its requester as an empty response of the query's class.
template <class Response> class QueryCommand : public TerminalCommand {
public:
    using TerminalCommand::TerminalCommand;
    void onResult(int32_t status, uint16_t requester) override {
        TerminalCommand::onResult(status, requester);
        sendFailureResponse<Response>(status, requester);
    }
};

class GetTeamListCommand : public QueryCommand<GetTeamListResponse> {
public:
    static std::shared_ptr<GetTeamListCommand> create(int32_t terminalState,
                                                      std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    GetTeamListCommand(int32_t terminalState, std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    void addBody(tinyxml2::XMLDocument& document) override;
    std::string getCommandName() const override { return "getTeamList"; }
};

class GetOperatorTeamCommand : public QueryCommand<GetOperatorTeamResponse> {
public:
    static std::shared_ptr<GetOperatorTeamCommand> create(int32_t teamKey, int32_t terminalState,
                                                          std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    GetOperatorTeamCommand(int32_t teamKey, int32_t terminalState,
                           std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    void addBody(tinyxml2::XMLDocument& document) override;
    std::string getCommandName() const override { return "getOperatorList"; }
    int32_t getTeamKey() const { return m_teamKey; }

private:
    int32_t m_teamKey;
};

class GetTaskPackageCommand : public QueryCommand<GetTaskPackageResponse> {
public:
    static std::shared_ptr<GetTaskPackageCommand> create(int32_t taskPackageKey, int32_t terminalState,
                                                         std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    GetTaskPackageCommand(int32_t taskPackageKey, int32_t terminalState,
                          std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    void addBody(tinyxml2::XMLDocument& document) override;
    std::string getCommandName() const override { return "getTaskPackage"; }
    int32_t getTaskPackageKey() const { return m_taskPackageKey; }

private:
    int32_t m_taskPackageKey;
};

class GetTaskPackageListingCommand : public QueryCommand<GetTaskPackageListingResponse> {
public:
    static std::shared_ptr<GetTaskPackageListingCommand>
    create(int32_t terminalState, std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    GetTaskPackageListingCommand(int32_t terminalState, std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    void addBody(tinyxml2::XMLDocument& document) override;
    std::string getCommandName() const override { return "getTaskPackageList"; }
};

class GetVoiceTemplateCommand : public QueryCommand<GetVoiceTemplateResponse> {
public:
    static std::shared_ptr<GetVoiceTemplateCommand> create(int32_t operatorKey,
                                                           const std::string& templateVersion,
                                                           int32_t terminalState,
                                                           std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    GetVoiceTemplateCommand(int32_t operatorKey, std::string templateVersion, int32_t terminalState,
                            std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    // Words appear in the order added.
    void addWord(const std::string& word) { m_words.push_back(word); }
    void addBody(tinyxml2::XMLDocument& document) override;
    std::string getCommandName() const override { return "getTemplates"; }
    int32_t getOperatorKey() const { return m_operatorKey; }
    const std::string& getTemplateVersion() const { return m_templateVersion; }
    const std::vector<std::string>& getWords() const { return m_words; }

private:
    int32_t m_operatorKey;
    std::string m_templateVersion;
    std::vector<std::string> m_words;
};

} // namespace Vextrel
